#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace camsim_test {

struct HttpResult {
    long status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::optional<std::string> header(const std::string& name) const;
};

struct RequestOptions {
    std::string method = "GET";
    std::optional<std::pair<std::string, std::string>> login;  // Basic login, when given
    std::vector<std::string> headers;                          // extra "Name: value" lines
    std::string body;
    // Called with the body received so far; returning true ends the transfer (for endless streams).
    std::function<bool(const std::string&)> enough;
    long timeoutMs = 5000;
};

// One request with libcurl. A transfer ended by `enough` still reports the status and the body so far.
HttpResult fetch(const std::string& url, const RequestOptions& options = {});

// A plain TCP connection for requests written byte by byte, as the camera driver writes them.
class RawConnection {
public:
    explicit RawConnection(unsigned short port);
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    bool send(const std::string& text);
    // One read of whatever arrives within the time-out; empty on time-out; nullopt when the peer closed.
    std::optional<std::string> readSome(std::chrono::milliseconds timeout);
    // Reads until `text` has arrived (true) or the time-out passes or the peer closes (false).
    bool readUntil(const std::string& text, std::chrono::milliseconds timeout);
    // Everything read so far.
    const std::string& received() const { return received_; }
    void clearReceived() { received_.clear(); }
    // True when the peer closes within the time-out.
    bool waitForClose(std::chrono::milliseconds timeout);
    void close();

private:
    int fd_ = -1;
    std::string received_;
};

// The request text the camera driver sends: HTTP/1.0, its fixed header lines, Basic login when a user is given.
std::string driverRequest(const std::string& pathAndQuery, const std::string& user, const std::string& password);

}  // namespace camsim_test
