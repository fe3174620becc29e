/*
 * Gives tests two ways to talk to a server. fetch runs a whole HTTP exchange with curl, whose
 * callbacks fill the result through a shared Transfer and may stop an endless body early.
 * RawConnection is a bare loopback socket, usually fed with text from driverRequest, for
 * connections that stay open or must be watched closing. Its waiting methods both go through
 * readSome, which gathers the input in one buffer. Failed set-up throws, while later socket
 * trouble is told by return values.
 */
#include "test_client.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "camsim/basic_auth.h"

namespace camsim_test {

std::optional<std::string> HttpResult::header(const std::string& name) const {
    for (const auto& h : headers)
        if (strcasecmp(h.first.c_str(), name.c_str()) == 0) return h.second;
    return std::nullopt;
}

namespace {

// Passed to both curl callbacks as their user pointer. It only borrows the result and the options,
// which live in or above fetch for the whole transfer.
struct Transfer {
    HttpResult* result;
    const RequestOptions* options;
    // Tells a deliberate stop from a real failure, since curl reports both as CURLE_WRITE_ERROR.
    bool stoppedEarly = false;
};

// Chunks arrive in arbitrary sizes, so `enough` gets the whole body so far. The new chunk is
// appended first, so the bytes that complete the wanted content are kept.
size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    t->result->body.append(data, size * count);
    if (t->options->enough && t->options->enough(t->result->body)) {
        t->stoppedEarly = true;
        return 0;  // ends the transfer
    }
    return size * count;
}

// curl calls this once per header line, line ending included. The blank line that closes the
// header has no colon and is dropped.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.rfind("HTTP/", 0) == 0) {
        t->result->headers.clear();  // a 100 Continue comes before the real answer
    } else {
        const auto colon = line.find(':');
        if (colon != std::string::npos) {
            std::string value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.erase(value.begin());
            t->result->headers.emplace_back(line.substr(0, colon), value);
        }
    }
    return size * count;
}

}  // namespace

// An HTTP error status such as 400 is a normal result; only a failed transfer throws.
HttpResult fetch(const std::string& url, const RequestOptions& options) {
    HttpResult result;
    Transfer transfer{&result, &options};
    CURL* curl = curl_easy_init();
    if (!curl) throw std::runtime_error("curl_easy_init failed");
    curl_slist* headers = nullptr;
    for (const auto& h : options.headers) headers = curl_slist_append(headers, h.c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Keeps curl from using signals for time-outs, which matters because tests call fetch from
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Covers the whole transfer, so an endless stream that never satisfies `enough` ends in an
    // exception.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, options.timeoutMs);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, options.method.c_str());
    if (options.method == "POST" || !options.body.empty()) {
        // curl does not copy this buffer, so the options must outlive the transfer. The explicit
        // size lets the body contain zero bytes.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, options.body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(options.body.size()));
    }
    if (headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    if (options.login) {
        // With Basic as the only choice, curl sends the login in the first request and does not
        // wait for a 401.
        curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(curl, CURLOPT_USERNAME, options.login->first.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, options.login->second.c_str());
    }
    const CURLcode rc = curl_easy_perform(curl);
    // Must come before the clean-up, which frees the handle. Both clean-up calls precede the throw
    // so that a failure leaks nothing.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && transfer.stoppedEarly))
        throw std::runtime_error(std::string("transfer failed: ") + curl_easy_strerror(rc));
    return result;
}

RawConnection::RawConnection(unsigned short port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw std::runtime_error("socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A constructor that throws gets no destructor call, so the socket has to be closed here.
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd_);
        fd_ = -1;
        throw std::runtime_error("connect failed");
    }
}

RawConnection::~RawConnection() { close(); }

// Resetting fd_ makes a second call harmless, such as the destructor's after an explicit close.
void RawConnection::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool RawConnection::send(const std::string& text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
        // One call may take only part of the text, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed peer into an error instead of a SIGPIPE that would end the process.
        const ssize_t n = ::send(fd_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<std::string> RawConnection::readSome(std::chrono::milliseconds timeout) {
    pollfd p{fd_, POLLIN, 0};
    // A close by the peer also makes the socket readable; recv then returns 0 and the result is
    // nullopt. Socket errors are reported the same way.
    const int ready = ::poll(&p, 1, static_cast<int>(timeout.count()));
    if (ready == 0) return std::string();
    if (ready < 0) return std::nullopt;
    char buffer[65536];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) return std::nullopt;
    std::string data(buffer, static_cast<std::size_t>(n));
    received_ += data;
    return data;
}

bool RawConnection::readUntil(const std::string& text, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Searches everything gathered so far, so text read earlier matches at once and text split
    // across two reads is still found. Callers who want only new input clear the buffer first.
    while (received_.find(text) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        if (!readSome(left)) return received_.find(text) != std::string::npos;
    }
    return true;
}

bool RawConnection::waitForClose(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        // Data and time-outs both give a non-empty optional and keep the loop going; only nullopt
        // means closed. What is read on the way stays in received().
        if (!readSome(left)) return true;
    }
}

std::string driverRequest(const std::string& pathAndQuery, const std::string& user, const std::string& password) {
    std::string r = "GET " + pathAndQuery + " HTTP/1.0\r\n";
    // User and password are joined before encoding, as in viewer:frames. An empty user leaves the
    // header out altogether.
    if (!user.empty()) r += "Authorization: Basic " + camsim::base64Encode(user + ":" + password) + "\r\n";
    r += "Accept-Language: en\r\n"
         "Accept-Encoding: gzip, deflate\r\n"
         "Cache-Control: no-cache\r\n"
         "Proxy-Connection: Keep-Alive\r\n"
         "User-Agent: Mozilla/4.0 (compatible; MSIE 5.0; Windows NT; DigExt; DTS Agent;)\r\n"
         "Host: 127.0.0.1\r\n"
         "Content-Type: application/x-www-form-urlencoded\r\n"
         "Accept: image/gif, image/x-bitmap, image/jpeg, image/pjpeg, application/vnd.ms-powerpoint, "
         "application/vnd.ms-excel, application/msword, application/x-comet, */*\r\n"
         "\r\n";
    return r;
}

}  // namespace camsim_test
