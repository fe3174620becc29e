#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace camsim {

// One request as the simulator received it, with the status it answered.
struct LoggedRequest {
    std::string method;
    std::string target;   // as sent: path and query
    std::string path;     // target up to '?'
    std::string query;    // text after '?', empty when none
    unsigned version = 11;  // 10 or 11
    std::vector<std::pair<std::string, std::string>> headers;  // in arrival order
    std::string body;
    std::chrono::system_clock::time_point time;
    unsigned status = 0;

    // First header of that name, compared without letter case.
    std::optional<std::string> header(const std::string& name) const;
    // Value of a query parameter (percent-decoded); a key without '=' gives an empty value.
    std::optional<std::string> param(const std::string& name) const;
};

// Splits "a=1&b&c=%41" into ordered, percent-decoded pairs.
std::vector<std::pair<std::string, std::string>> parseQuery(const std::string& query);

// Thread-safe record of every request; tests read it while the server runs.
class RequestLog {
public:
    explicit RequestLog(std::size_t capacity = 10000);

    void append(LoggedRequest request);
    std::vector<LoggedRequest> snapshot() const;
    // Requests whose path equals `path`.
    std::vector<LoggedRequest> withPath(const std::string& path) const;
    std::size_t size() const;
    // Requests appended since creation, including any dropped for capacity.
    std::size_t total() const;
    void clear();

    // Waits until some logged request satisfies `match`; false on time-out.
    bool waitFor(const std::function<bool(const LoggedRequest&)>& match, std::chrono::milliseconds timeout) const;
    // Waits until at least `count` requests satisfy `match`.
    bool waitForCount(const std::function<bool(const LoggedRequest&)>& match, std::size_t count,
                      std::chrono::milliseconds timeout) const;

    // Called after each append, outside the lock (the executable prints requests with it).
    void setObserver(std::function<void(const LoggedRequest&)> observer);

private:
    std::size_t countLocked(const std::function<bool(const LoggedRequest&)>& match) const;

    const std::size_t capacity_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::deque<LoggedRequest> entries_;
    std::size_t total_ = 0;
    std::function<void(const LoggedRequest&)> observer_;
};

}  // namespace camsim
