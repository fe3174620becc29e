#include "camsim/request_log.h"

#include <strings.h>

namespace camsim {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percentDecode(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%' && i + 2 < text.size()) {
            int hi = hexValue(text[i + 1]);
            int lo = hexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(c == '+' ? ' ' : c);
    }
    return out;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> parseQuery(const std::string& query) {
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t start = 0;
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        std::string item = query.substr(start, end - start);
        if (!item.empty()) {
            std::size_t eq = item.find('=');
            if (eq == std::string::npos)
                out.emplace_back(percentDecode(item), std::string());
            else
                out.emplace_back(percentDecode(item.substr(0, eq)), percentDecode(item.substr(eq + 1)));
        }
        start = end + 1;
    }
    return out;
}

std::optional<std::string> LoggedRequest::header(const std::string& name) const {
    for (const auto& h : headers)
        if (h.first.size() == name.size() && strcasecmp(h.first.c_str(), name.c_str()) == 0) return h.second;
    return std::nullopt;
}

std::optional<std::string> LoggedRequest::param(const std::string& name) const {
    for (const auto& p : parseQuery(query))
        if (p.first == name) return p.second;
    return std::nullopt;
}

RequestLog::RequestLog(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

void RequestLog::append(LoggedRequest request) {
    std::function<void(const LoggedRequest&)> observer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (entries_.size() >= capacity_) entries_.pop_front();
        entries_.push_back(std::move(request));
        ++total_;
        observer = observer_;
        // Observe a copy so that the caller's view cannot be dropped by a concurrent append.
        if (observer) request = entries_.back();
    }
    changed_.notify_all();
    if (observer) observer(request);
}

std::vector<LoggedRequest> RequestLog::snapshot() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return {entries_.begin(), entries_.end()};
}

std::vector<LoggedRequest> RequestLog::withPath(const std::string& path) const {
    std::vector<LoggedRequest> out;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& e : entries_)
        if (e.path == path) out.push_back(e);
    return out;
}

std::size_t RequestLog::size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
}

std::size_t RequestLog::total() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return total_;
}

void RequestLog::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
}

std::size_t RequestLog::countLocked(const std::function<bool(const LoggedRequest&)>& match) const {
    std::size_t n = 0;
    for (const auto& e : entries_)
        if (match(e)) ++n;
    return n;
}

bool RequestLog::waitFor(const std::function<bool(const LoggedRequest&)>& match,
                         std::chrono::milliseconds timeout) const {
    return waitForCount(match, 1, timeout);
}

bool RequestLog::waitForCount(const std::function<bool(const LoggedRequest&)>& match, std::size_t count,
                              std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return countLocked(match) >= count; });
}

void RequestLog::setObserver(std::function<void(const LoggedRequest&)> observer) {
    std::lock_guard<std::mutex> lock(mutex_);
    observer_ = std::move(observer);
}

}  // namespace camsim
