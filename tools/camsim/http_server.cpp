/*
 * Serves HTTP/1.1 for the simulated camera over Boost.Beast. The acceptor hands each admitted
 * connection to a Session, which reads a request, checks the login, asks the personality for a
 * Reply, logs the request and then answers once, holds the answer, or streams. A session stays
 * alive through the shared pointers in its pending handlers, while the server keeps weak ones so
 * that it can wake or close it. Work for a session from another thread is posted to its strand.
 * stop() closes the listener and the sessions before it joins the I/O threads.
 */
#include "camsim/http_server.h"

#include <array>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <vector>

#include "camsim/basic_auth.h"

namespace camsim {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using error_code = beast::error_code;

namespace {

// Named in the stream's Content-Type and written with a leading "--" before each picture, so both
// must come from this constant.
constexpr char kBoundary[] = "camsimframe";
constexpr char kCrlf[] = "\r\n";
// Caps the request line and header fields of one request; a longer header is answered with 431 in
// failRead().
constexpr std::size_t kHeaderLimit = 16 * 1024;

bool isLoopback(const net::ip::address& a) { return a.is_loopback(); }

}  // namespace

class Session;

// State shared by the listener, the sessions and the I/O threads. The configuration is copied; the
// personality, state, frames and log are references. Two locks are used: sessionsMutex for the
// session table and the stopping flag, lifecycleMutex for start() and stop().
struct HttpServer::Impl {
    Impl(const Config& c, Personality& p, CameraState& s, const FrameSource& f, RequestLog& l)
        : config(c), personality(p), state(s), frames(f), log(l),
          context{s, f, c.motionPushInterval, c.inputHoldInterval}, acceptor(net::make_strand(ioc)) {}

    void accept();
    void onAccept(const error_code& ec, tcp::socket socket);
    void forget(Session* session);
    void wakePushes();

    const Config config;
    Personality& personality;
    CameraState& state;
    const FrameSource& frames;
    RequestLog& log;
    CameraContext context;

    // Declared before the I/O context: sessions still queued in it unregister themselves on destruction.
    std::mutex sessionsMutex;
    // Weak pointers, so the table does not keep a finished session alive. The raw pointer is the
    // key because ~Session() must still find its entry when the weak pointer has already expired.
    std::unordered_map<Session*, std::weak_ptr<Session>> sessions;
    bool stopping = false;

    std::mutex lifecycleMutex;
    bool started = false;
    bool stopped = false;
    std::uint16_t boundPort = 0;

    // Declared ahead of the work guard and the acceptor, which refer to it, so it is built before
    // them and destroyed after them.
    net::io_context ioc;
    // Keeps run() from returning while there is nothing to do; stop() drops it so that the threads
    // can leave.
    std::optional<net::executor_work_guard<net::io_context::executor_type>> work;
    tcp::acceptor acceptor;
    std::vector<std::thread> threads;
};

// One client connection. Every handler runs on the connection's strand, so the members need no lock.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(HttpServer::Impl& server, tcp::socket&& socket)
        : server_(server), stream_(std::move(socket)), timer_(stream_.get_executor()) {}

    ~Session() {
        // Balances the streamOpened() of startMjpeg(), however the stream ended. Push streams are
        // not counted here.
        if (streamCounted_) server_.state.streamClosed();
        server_.forget(this);
    }

    void start() {
        // Moves the first read onto the strand, since onAccept() runs on the acceptor's strand and
        // not on this one.
        net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->readRequest(); });
    }
    void requestClose() {
        net::post(stream_.get_executor(), [self = shared_from_this()] { self->close(); });
    }
    // A state change: a waiting push stream writes at once.
    void wake() {
        net::post(stream_.get_executor(), [self = shared_from_this()] {
            // The flag matters because MJPEG pacing uses the same timer: a cancelled frame wait
            // does not send the next frame, so an unconditional cancel would halt the video.
            if (self->pushWaiting_) self->timer_.cancel();
        });
    }

private:
    // Starts one request. A parser handles a single message, so each request gets a new one, while
    // buffer_ is kept because it may already hold the start of the next request. The idle deadline
    // set here runs on through the header and the body until onRequest() lifts it.
    void readRequest() {
        if (closed_) return;
        parser_.emplace();
        parser_->header_limit(kHeaderLimit);
        parser_->body_limit(server_.config.maxBodyBytes);
        stream_.expires_after(server_.config.idleTimeout);
        http::async_read_header(stream_, buffer_, *parser_,
                                [self = shared_from_this()](error_code ec, std::size_t) { self->onHeader(ec); });
    }

    void onHeader(const error_code& ec) {
        if (ec) return failRead(ec);
        arrival_ = std::chrono::system_clock::now();
        // A declared body over the limit is refused before the client is invited to send it.
        const auto declared = parser_->content_length();
        // A chunked body declares no length and passes this test; the parser's body limit stops it
        // while it is being read.
        if (declared && *declared > server_.config.maxBodyBytes) return sendErrorAndClose(413, "Payload Too Large\r\n");
        const auto expect = parser_->get()[http::field::expect];
        if (!parser_->is_done() && beast::iequals(expect, "100-continue")) {
            // Uploading clients wait for this before they send the body.
            static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
            // The size leaves out the terminating NUL, and the text is static because the write
            // outlives this call.
            net::async_write(stream_, net::buffer(kContinue, sizeof kContinue - 1),
                             [self = shared_from_this()](error_code wec, std::size_t) {
                                 if (wec) return self->close();
                                 self->readBody();
                             });
            return;
        }
        readBody();
    }

    void readBody() {
        // A request without a body is complete once its header is parsed, so there is nothing left
        // to read.
        if (parser_->is_done()) return onRequest({});
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](error_code ec, std::size_t) { self->onRequest(ec); });
    }

    // Sorts read errors. Limits get their own status and other HTTP parse errors get 400. A client
    // that went away, a timeout or a socket error gets no answer, only a close. Requests that end
    // here reach neither the personality nor the request log.
    void failRead(const error_code& ec) {
        if (ec == http::error::body_limit) return sendErrorAndClose(413, "Payload Too Large\r\n");
        if (ec == http::error::header_limit) return sendErrorAndClose(431, "Request Header Fields Too Large\r\n");
        if (ec != http::error::end_of_stream && ec != http::error::partial_message &&
            ec.category() == error_code(http::error::bad_target).category())
            return sendErrorAndClose(400, "Bad Request\r\n");
        close();
    }

    void sendErrorAndClose(unsigned status, const char* body) {
        auto res = std::make_shared<http::response<http::string_body>>();
        res->version(11);
        res->result(status);
        res->set(http::field::server, "camsim");
        res->set(http::field::content_type, "text/plain");
        res->body() = body;
        res->keep_alive(false);
        res->prepare_payload();
        stream_.expires_after(server_.config.writeTimeout);
        // The lambda holds res because async_write only refers to the message; it must live until
        // the write completes.
        http::async_write(stream_, *res, [self = shared_from_this(), res](error_code, std::size_t) { self->close(); });
    }

    static LoggedRequest toLogged(const http::request<http::string_body>& req,
                                  std::chrono::system_clock::time_point arrival) {
        LoggedRequest e;
        e.method = std::string(req.method_string());
        e.target = std::string(req.target());
        // Splits at the first question mark: "/a?b=1?c" gives path "/a" and query "b=1?c". Without
        // one, q is npos, so the path is the whole target and the query stays empty.
        const std::size_t q = e.target.find('?');
        e.path = e.target.substr(0, q);
        if (q != std::string::npos) e.query = e.target.substr(q + 1);
        e.version = req.version();
        for (const auto& field : req) e.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        e.body = req.body();
        e.time = arrival;
        return e;
    }

    void onRequest(const error_code& ec) {
        if (ec) return failRead(ec);
        // Ends the read deadline, so that a held answer or a stream is not cut off by the idle
        // timeout.
        stream_.expires_never();
        http::request<http::string_body> req = parser_->release();
        parser_.reset();
        LoggedRequest entry = toLogged(req, arrival_);
        // Kept for the answer, which may be written long after req is gone. Beast encodes HTTP/1.0
        // as 10 and HTTP/1.1 as 11.
        version_ = req.version();
        const bool keepAlive = req.keep_alive();

        Reply reply;
        try {
            // Public requests skip the login check. The personality's handler runs only after one
            // of the two tests has passed, and an exception from any of this becomes a 500 that is
            // logged like other answers.
            const bool allowed = server_.personality.isPublic(entry) ||
                                 basicAuthMatches(entry.header("Authorization"), server_.config.user,
                                                  server_.config.password);
            if (!allowed) {
                reply = Reply::text(401, "Unauthorized\r\n");
                reply.headers.emplace_back("WWW-Authenticate", "Basic realm=\"camsim\"");
            } else {
                reply = server_.personality.handle(entry, server_.context);
            }
        } catch (const std::exception&) {
            reply = Reply::text(500, "Internal Server Error\r\n");
        }
        // Logged before answering: a client that never reads the answer has still been seen.
        entry.status = reply.status;
        // The entry is moved away here, so it must not be used below.
        server_.log.append(std::move(entry));

        switch (reply.kind) {
            case Reply::Kind::Complete: return sendComplete(std::move(reply), keepAlive);
            case Reply::Kind::MjpegStream: return startMjpeg();
            case Reply::Kind::PushStream: return startPush(std::move(reply));
            case Reply::Kind::HeldComplete: return startHeld(std::move(reply), keepAlive);
        }
    }

    // Waits for a state change (wake() cancels the timer) or the reply's longest wait, then answers with
    // the state as it is then.
    void startHeld(Reply reply, bool keepAlive) {
        held_ = std::move(reply);
        // Set on the strand before this handler returns. A wake() posted while the personality was
        // still handling the request runs afterwards, finds the flag set and ends the wait at
        // once.
        pushWaiting_ = true;
        timer_.expires_after(held_.pushInterval);
        // The error code is ignored on purpose: expiry and a cancel by wake() both mean "answer
        // now". A cancel by close() is told apart by closed_.
        timer_.async_wait([self = shared_from_this(), keepAlive](error_code) {
            self->pushWaiting_ = false;
            if (self->closed_) return;
            Reply answer = std::move(self->held_);
            // Drops whatever the moved-from reply may still hold, such as captures of its text
            // function.
            self->held_ = Reply{};
            answer.kind = Reply::Kind::Complete;
            try {
                answer.body = answer.pushText();
            } catch (const std::exception&) {
                answer = Reply::text(500, "Internal Server Error\r\n");
            }
            self->sendComplete(std::move(answer), keepAlive);
        });
    }

    void sendComplete(Reply reply, bool keepAlive) {
        auto res = std::make_shared<http::response<http::string_body>>();
        res->version(version_);
        res->result(reply.status);
        res->set(http::field::server, "camsim");
        res->set(http::field::content_type, reply.contentType);
        // set() replaces a field of the same name, so the personality's headers can override
        // Server and Content-Type, and of two equal names the last one stays.
        for (const auto& h : reply.headers) res->set(h.first, h.second);
        res->body() = std::move(reply.body);
        res->keep_alive(keepAlive);
        // Must follow the body, since it derives Content-Length from it.
        res->prepare_payload();
        stream_.expires_after(server_.config.writeTimeout);
        http::async_write(stream_, *res,
                          [self = shared_from_this(), res, keepAlive](error_code ec, std::size_t) {
                              if (ec) return self->close();
                              self->stream_.expires_never();
                              if (!keepAlive) {
                                  error_code ignored;
                                  self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
                                  return self->close();
                              }
                              // Keep-alive loops back for the next request on the same connection,
                              // which may already be waiting in buffer_.
                              self->readRequest();
                          });
    }

    // Header of a close-delimited streaming answer.
    std::string streamHead(const std::string& contentType) const {
        std::string h = version_ == 10 ? "HTTP/1.0 200 OK\r\n" : "HTTP/1.1 200 OK\r\n";
        h += "Server: camsim\r\nConnection: close\r\nCache-Control: no-cache\r\nPragma: no-cache\r\nContent-Type: ";
        h += contentType;
        h += "\r\n\r\n";
        return h;
    }

    // While streaming, a pending read notices at once when the client goes away.
    void watchPeer() {
        stream_.async_read_some(net::buffer(discard_), [self = shared_from_this()](error_code ec, std::size_t) {
            // End of stream counts as an error here, so a client that only shuts down its sending
            // side also ends its stream. Bytes that do arrive are thrown away, not read as a
            // further request.
            if (ec) return self->close();
            self->watchPeer();
        });
    }

    void startMjpeg() {
        streamCounted_ = true;
        server_.state.streamOpened();
        head_ = streamHead(std::string("multipart/x-mixed-replace; boundary=") + kBoundary);
        // Time between pictures: 25 fps gives 40,000,000 ns, or 40 ms. Zero means unpaced: the
        // next picture follows as soon as the last one is written.
        period_ = server_.config.fps == 0 ? std::chrono::nanoseconds(0)
                                          : std::chrono::nanoseconds(1000000000ull / server_.config.fps);
        nextDue_ = std::chrono::steady_clock::now();
        watchPeer();
        sendFrame();
    }

    // Writes one multipart part. The strings and the picture are members because the write uses
    // their memory until onFrameWritten() runs, so a new frame must not be prepared before then.
    void sendFrame() {
        if (closed_) return;
        try {
            frame_ = server_.frames.frame(frameNo_);
        } catch (const std::exception&) {
            return close();
        }
        // The first part carries the HTTP header in front of it; after that head_ is empty and the
        // part starts with its boundary.
        partHead_ = std::move(head_);
        head_.clear();
        partHead_ += "--";
        partHead_ += kBoundary;
        partHead_ += "\r\nContent-Type: image/jpeg\r\nContent-Length: ";
        partHead_ += std::to_string(frame_->data.size());
        partHead_ += "\r\n\r\n";
        const std::array<net::const_buffer, 3> buffers{net::buffer(partHead_), net::buffer(frame_->data),
                                                       net::buffer(kCrlf, 2)};
        stream_.expires_after(server_.config.writeTimeout);
        net::async_write(stream_, buffers,
                         [self = shared_from_this()](error_code ec, std::size_t) { self->onFrameWritten(ec); });
    }

    void onFrameWritten(const error_code& ec) {
        if (ec) return close();
        stream_.expires_never();
        server_.state.countFrame(frame_->data.size());
        ++frameNo_;
        frame_.reset();
        if (closed_) return;
        // No recursion builds up here, as Asio does not run the completion handler from inside the
        // async_write call.
        if (period_.count() == 0) return sendFrame();
        // Keep the rate steady, but do not burst to catch up after a stall.
        nextDue_ += period_;
        const auto now = std::chrono::steady_clock::now();
        // At 25 fps with a picture due at 0 ms, the next is due at 40. If the write ends at 70 ms,
        // 80 is not below 70, so the picture goes out at once and the 40 ms grid is kept. If it
        // ends at 90 ms, the grid restarts at 90.
        if (nextDue_ + period_ < now) nextDue_ = now;
        timer_.expires_at(nextDue_);
        timer_.async_wait([self = shared_from_this()](error_code tec) {
            if (tec || self->closed_) return;
            self->sendFrame();
        });
    }

    void startPush(Reply reply) {
        pushText_ = std::move(reply.pushText);
        pushInterval_ = reply.pushInterval;
        head_ = streamHead(reply.contentType);
        watchPeer();
        sendPush();
    }

    void sendPush() {
        if (closed_) return;
        // Read before the text is built: a change in between then causes one push too many instead
        // of a missed one.
        seenGeneration_ = server_.state.eventGeneration();
        // The head and the first state go out in one write, so a client's first read sees the state.
        out_ = std::move(head_);
        head_.clear();
        out_ += pushText_();
        stream_.expires_after(server_.config.writeTimeout);
        net::async_write(stream_, net::buffer(out_),
                         [self = shared_from_this()](error_code ec, std::size_t) { self->onPushWritten(ec); });
    }

    void onPushWritten(const error_code& ec) {
        if (ec) return close();
        stream_.expires_never();
        server_.state.countMotionPush();
        if (closed_) return;
        // A wake() that arrives during the write finds pushWaiting_ false and does nothing, so
        // changes made meanwhile are picked up here.
        if (server_.state.eventGeneration() != seenGeneration_) return sendPush();
        pushWaiting_ = true;
        timer_.expires_after(pushInterval_);
        // Expiry repeats the unchanged state and a cancel by wake() sends a new one; both take the
        // same path unless the session is closed.
        timer_.async_wait([self = shared_from_this()](error_code) {
            self->pushWaiting_ = false;
            if (self->closed_) return;
            self->sendPush();
        });
    }

    // Runs on the strand and may be called repeatedly. Pending operations complete with an error
    // and their handlers still run, which is why they test closed_ or the error before going on.
    // The session is destroyed when the last of them lets go.
    void close() {
        if (closed_) return;
        closed_ = true;
        timer_.cancel();
        error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.close();
    }

    HttpServer::Impl& server_;
    beast::tcp_stream stream_;
    net::steady_timer timer_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::chrono::system_clock::time_point arrival_;
    unsigned version_ = 11;
    bool closed_ = false;
    std::array<char, 512> discard_{};

    // Streaming state.
    std::string head_;
    std::string partHead_;
    std::shared_ptr<const JpegFrame> frame_;
    std::uint64_t frameNo_ = 0;
    std::chrono::nanoseconds period_{0};
    std::chrono::steady_clock::time_point nextDue_;
    bool streamCounted_ = false;

    std::function<std::string()> pushText_;
    std::chrono::milliseconds pushInterval_{1000};
    std::uint64_t seenGeneration_ = 0;
    bool pushWaiting_ = false;
    Reply held_;
    std::string out_;
};

void HttpServer::Impl::accept() {
    acceptor.async_accept(net::make_strand(ioc),
                          [this](const error_code& ec, tcp::socket socket) { onAccept(ec, std::move(socket)); });
}

void HttpServer::Impl::onAccept(const error_code& ec, tcp::socket socket) {
    if (ec) {
        // stop() closes the acceptor, which aborts the pending accept. The is_open() test covers
        // an accept that had already completed when the close ran, so the loop ends there too.
        if (ec == net::error::operation_aborted || !acceptor.is_open()) return;
        return accept();
    }
    state.countConnection();
    error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    auto session = std::make_shared<Session>(*this, std::move(socket));
    bool admitted = false;
    {
        // Registered and checked under one lock, so that stop() either sees the session or it sees stopping.
        std::lock_guard<std::mutex> lock(sessionsMutex);
        // A connection over the limit is dropped without an answer: its session is not started and
        // is destroyed when this function returns. That is after the lock is released, which it
        // must be, as ~Session() takes the same mutex in forget().
        if (!stopping && sessions.size() < config.maxConnections) {
            sessions[session.get()] = session;
            admitted = true;
        }
    }
    if (admitted) session->start();
    accept();
}

void HttpServer::Impl::forget(Session* session) {
    std::lock_guard<std::mutex> lock(sessionsMutex);
    sessions.erase(session);
}

void HttpServer::Impl::wakePushes() {
    // The sessions are collected under the lock and released after it. Letting go of a last
    // reference while holding the lock would run ~Session(), whose forget() would lock the mutex
    // again and deadlock.
    std::vector<std::shared_ptr<Session>> live;
    {
        std::lock_guard<std::mutex> lock(sessionsMutex);
        for (auto& entry : sessions)
            if (auto s = entry.second.lock()) live.push_back(std::move(s));
    }
    for (auto& s : live) s->wake();
}

HttpServer::HttpServer(const Config& config, Personality& personality, CameraState& state, const FrameSource& frames,
                       RequestLog& log)
    : impl_(std::make_unique<Impl>(config, personality, state, frames, log)) {}

HttpServer::~HttpServer() { stop(); }

void HttpServer::start() {
    Impl& m = *impl_;
    std::lock_guard<std::mutex> lock(m.lifecycleMutex);
    if (m.started) throw std::runtime_error("server already started");

    error_code ec;
    const auto address = net::ip::make_address(m.config.address, ec);
    if (ec) throw std::runtime_error("invalid listen address: " + m.config.address);
    if (!isLoopback(address)) throw std::runtime_error("refusing to listen on a non-loopback address: " + m.config.address);
    const tcp::endpoint endpoint(address, m.config.port);
    m.acceptor.open(endpoint.protocol(), ec);
    // Lets a restarted server bind a fixed port while old connections on it are still in
    // TIME_WAIT. Each step runs only if the one before succeeded, so ec keeps the first failure.
    if (!ec) m.acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) m.acceptor.bind(endpoint, ec);
    if (!ec) m.acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
        error_code ignored;
        // With the acceptor closed and started still false, start() can be tried again after a
        // failure.
        m.acceptor.close(ignored);
        throw std::runtime_error("cannot listen on " + m.config.address + ":" + std::to_string(m.config.port) + ": " +
                                 ec.message());
    }
    // With port 0 the system picks a free port, so the real number is asked from the socket.
    m.boundPort = m.acceptor.local_endpoint().port();
    m.state.setEventListener([&m] { m.wakePushes(); });

    m.work.emplace(m.ioc.get_executor());
    m.accept();
    const unsigned n = m.config.ioThreads == 0 ? 1 : m.config.ioThreads;
    for (unsigned i = 0; i < n; ++i)
        m.threads.emplace_back([&m] {
            for (;;) {
                try {
                    // After a handler has thrown, run() can be called again without a restart; it
                    // returns normally when no work is left.
                    m.ioc.run();
                    return;
                } catch (const std::exception&) {
                    // A failing handler must not take the whole simulator down; serve on.
                }
            }
        });
    m.started = true;
}

void HttpServer::stop() {
    Impl& m = *impl_;
    {
        std::lock_guard<std::mutex> lock(m.lifecycleMutex);
        if (!m.started || m.stopped) return;
        m.stopped = true;
    }
    // The state outlives the server, and the listener refers to Impl, so it has to be removed
    // before Impl goes away.
    m.state.setEventListener(nullptr);
    std::vector<std::shared_ptr<Session>> live;
    {
        std::lock_guard<std::mutex> lock(m.sessionsMutex);
        m.stopping = true;
        for (auto& entry : m.sessions)
            if (auto s = entry.second.lock()) live.push_back(std::move(s));
    }
    // Posted to the acceptor's strand because accept() may be using the acceptor there at this
    // moment.
    net::post(m.acceptor.get_executor(), [&m] {
        error_code ignored;
        m.acceptor.close(ignored);
    });
    for (auto& s : live) s->requestClose();
    live.clear();
    m.work.reset();
    // A thread cannot join itself, so stop() must not be called from a handler on the I/O threads.
    for (auto& t : m.threads) t.join();
    m.threads.clear();
}

std::uint16_t HttpServer::port() const { return impl_->boundPort; }

}  // namespace camsim
