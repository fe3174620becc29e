#include "web_stream.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string_view>

#include "common/media_records.h"
#include "common/result_codes.h"
#include "platform/file_time.h"

namespace webproto {

namespace {

// libcurl's receive buffer: large enough that most pictures arrive in one piece and are handed
// on without being gathered.
constexpr long kReceiveBuffer = 512 * 1024;
constexpr long kConnectTimeoutMs = 5000;
constexpr size_t kMaxHeaderValue = 1024;

int32_t resultOfTransfer(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_CONNECT: return kResultConnectionRefused;
    case CURLE_URL_MALFORMAT:
    case CURLE_BAD_FUNCTION_ARGUMENT: return kResultInvalidData;
    // The address was checked before: what is left is a camera that does not speak HTTP.
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_WEIRD_SERVER_REPLY: return kResultProtocolError;
    case CURLE_LOGIN_DENIED: return kResultWrongLogin;
#if LIBCURL_VERSION_NUM >= 0x080600
    case CURLE_TOO_LARGE: return kResultProtocolError;  // a header line beyond libcurl's limit
#endif
    case CURLE_OUT_OF_MEMORY: return kResultInternalError;
    default: return kResultCommunicationError;
  }
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[i])) != std::tolower(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}

// Only http and https addresses with a host are fetched.
bool isFetchableUrl(const std::string& url) {
  CURLU* parsed = curl_url();
  if (parsed == nullptr) return false;
  bool ok = curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
  char* scheme = nullptr;
  char* host = nullptr;
  ok = ok && curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
       curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK && host[0] != '\0' &&
       (std::strcmp(scheme, "http") == 0 || std::strcmp(scheme, "https") == 0);
  curl_free(scheme);
  curl_free(host);
  curl_url_cleanup(parsed);
  return ok;
}

}  // namespace

WebStream::WebStream(StreamConfig config) : config_(std::move(config)), multi_(curl_multi_init()) {}

WebStream::~WebStream() {
  if (reader_.joinable() && reader_.get_id() == std::this_thread::get_id()) {
    // The reader let go of the last reference as it ended: it cannot wait for itself, and has
    // nothing left to do.
    reader_.detach();
  } else {
    disconnect();
  }
  if (multi_ != nullptr) curl_multi_cleanup(multi_);
}

void WebStream::setVideoCallback(ProtocolVideoCallback callback, void* user) {
  std::lock_guard<std::mutex> lock(callbackMutex_);
  video_ = callback;
  videoUser_ = user;
}

void WebStream::setDisconnectCallback(ProtocolDisconnCallback callback, void* user) {
  std::lock_guard<std::mutex> lock(callbackMutex_);
  disconn_ = callback;
  disconnUser_ = user;
}

int32_t WebStream::connect() {
  // A callback cannot open its own stream anew: that would wait for the thread it runs on.
  if (onReaderThread()) return open_.load() && !stop_.load() ? kResultSuccess : kResultNotConnected;
  // Told to disconnect from here on (while this waits for the lock or for an earlier reader to
  // end, say), the stream stays closed.
  const uint64_t disconnects = disconnectRequests_.load();
  std::lock_guard<std::mutex> control(control_);
  if (multi_ == nullptr) return kResultInternalError;
  if (!isFetchableUrl(config_.url)) return kResultInvalidData;
  // A stream told to disconnect is ending, even while it still looks open: it is waited for
  // below and a new one is opened.
  if (open_.load() && !stop_.load()) return kResultSuccess;
  if (reader_.joinable()) {  // an earlier stream that has ended or is ending
    reader_.join();
    readerThread_ = std::thread::id();
  }
  stop_ = false;
  // After the flag is cleared: a request that comes later sets it again and is seen below.
  if (disconnectRequests_.load() != disconnects) {
    stop_ = true;
    return kResultNotConnected;
  }
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    signalled_ = false;
    openResult_ = 0;
  }
  readerRunning_ = true;
  try {
    reader_ = std::thread([self = shared_from_this()] { self->run(); });
  } catch (const std::exception&) {
    // No thread to be had (a process at its limit): an error code, not an exception through
    // the plugin's C entry point.
    readerRunning_ = false;
    return kResultInternalError;
  }
  std::unique_lock<std::mutex> lock(stateMutex_);
  stateChanged_.wait_for(lock, std::chrono::milliseconds(kOpenTimeoutMs), [this] { return signalled_ || stop_; });
  if (signalled_ && openResult_ == kResultSuccess) return kResultSuccess;
  const int32_t result = signalled_ ? openResult_ : (stop_ ? kResultNotConnected : kResultCommunicationError);
  lock.unlock();
  stop_ = true;
  curl_multi_wakeup(multi_);
  reader_.join();
  readerThread_ = std::thread::id();
  return result;
}

void WebStream::setToDisconnect() {
  disconnectRequests_.fetch_add(1);
  stop_ = true;
  if (multi_ != nullptr) curl_multi_wakeup(multi_);
  std::lock_guard<std::mutex> lock(stateMutex_);
  stateChanged_.notify_all();
}

int32_t WebStream::disconnect() {
  setToDisconnect();
  if (onReaderThread()) {
    // From a callback: the reader ends once it returns; whoever holds control_ may be waiting
    // for that very reader.
    open_ = false;
    return kResultSuccess;
  }
  std::lock_guard<std::mutex> control(control_);
  if (reader_.joinable()) {
    reader_.join();
    readerThread_ = std::thread::id();
  }
  open_ = false;
  return kResultSuccess;
}

CURL* WebStream::makeEasy() {
  CURL* easy = curl_easy_init();
  if (easy == nullptr) return nullptr;
  curl_easy_setopt(easy, CURLOPT_URL, config_.url.c_str());
  if (config_.port != 0) curl_easy_setopt(easy, CURLOPT_PORT, static_cast<long>(config_.port));
  // The address comes from the camera's settings: only HTTP may be spoken, and the picture
  // comes from there and nowhere else (no redirects, no proxy from the environment).
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
  // No byte-rate limit: what keeps a stream alive is a picture now and then (stallLimit), and
  // without a timer of libcurl's own an idle reader sleeps until the camera sends.
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBuffer);
  curl_easy_setopt(easy, CURLOPT_TCP_NODELAY, 1L);
  if (!config_.user.empty()) {
    curl_easy_setopt(easy, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    curl_easy_setopt(easy, CURLOPT_USERNAME, config_.user.c_str());
    curl_easy_setopt(easy, CURLOPT_PASSWORD, config_.password.c_str());
  }
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &WebStream::onHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &WebStream::onBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
  return easy;
}

void WebStream::run() {
  readerThread_ = std::this_thread::get_id();
  CURL* easy = makeEasy();
  if (easy == nullptr) {
    finish(kResultInternalError);
  } else {
    lastPicture_ = std::chrono::steady_clock::now();
    for (auto started = lastPicture_; runTransfer(easy);) {
      // The next snapshot no sooner than one interval after the last one started; a stop ends
      // the pause at once.
      const auto next = started + config_.snapshotInterval;
      for (auto now = std::chrono::steady_clock::now(); now < next && !stop_.load();
           now = std::chrono::steady_clock::now()) {
        const auto pause = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
        curl_multi_poll(multi_, nullptr, 0, static_cast<int>(pause), nullptr);
      }
      started = std::chrono::steady_clock::now();
    }
    curl_easy_cleanup(easy);
    parser_.reset();
    finish(transferResult_);
  }
  readerRunning_ = false;
}

void WebStream::fail(int32_t result) {
  if (transferResult_ == kResultSuccess) transferResult_ = result;
}

bool WebStream::runTransfer(CURL* easy) {
  status_ = 0;
  contentType_.clear();
  contentLength_ = 0;
  headersDone_ = false;
  transferResult_ = kResultSuccess;
  streamEnded_ = false;
  parser_.reset();
  picture_.clear();

  if (curl_multi_add_handle(multi_, easy) != CURLM_OK) {
    transferResult_ = kResultInternalError;
    return false;
  }
  CURLcode code = CURLE_OK;
  bool done = false;
  bool stalled = false;
  while (!stop_.load()) {
    int running = 0;
    curl_multi_perform(multi_, &running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
      if (message->msg == CURLMSG_DONE) {
        code = message->data.result;
        done = true;
      }
    }
    if (done || running == 0) break;
    // Bytes that never complete a picture do not keep the stream: it is lost once no picture has
    // come for the stall limit. Until then the reader sleeps (libcurl wakes it sooner when it
    // has a timer of its own, connecting say).
    const auto left = lastPicture_ + config_.stallLimit - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) {
      stalled = true;
      break;
    }
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(left).count() + 1;
    curl_multi_poll(multi_, nullptr, 0, static_cast<int>(std::min<int64_t>(wait, INT32_MAX)), nullptr);
  }
  curl_multi_remove_handle(multi_, easy);

  if (stop_.load()) {
    transferResult_ = kResultNotConnected;
    return false;
  }
  if (transferResult_ != kResultSuccess) return false;  // a callback ended it for a reason
  if (streamEnded_) {
    transferResult_ = kResultNotConnected;  // the camera closed the stream in order
    return false;
  }
  if (stalled) {
    transferResult_ = kResultCommunicationError;
    return false;
  }
  // A header line beyond libcurl's limit is reported as out of memory: the camera broke the
  // protocol, as with any other malformed answer.
  if (code == CURLE_OUT_OF_MEMORY && !headersDone_) {
    transferResult_ = kResultProtocolError;
    return false;
  }
  if (code != CURLE_OK) {
    transferResult_ = resultOfTransfer(code);
    return false;
  }
  if (!config_.snapshots || !headersDone_) {
    // An MJPEG stream does not end by itself: the camera went away.
    transferResult_ = kResultCommunicationError;
    return false;
  }
  if (picture_.empty()) {
    transferResult_ = kResultProtocolError;
    return false;
  }
  return deliver(picture_.data(), picture_.size());
}

void WebStream::finish(int32_t result) {
  const bool wasOpen = open_.exchange(false);
  lastResult_ = result;
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    if (!signalled_) {
      signalled_ = true;
      openResult_ = result == kResultSuccess ? kResultCommunicationError : result;
    }
    stateChanged_.notify_all();
  }
  if (!wasOpen || stop_.load()) return;
  ProtocolDisconnCallback callback;
  void* user;
  {
    std::lock_guard<std::mutex> lock(callbackMutex_);
    callback = disconn_;
    user = disconnUser_;
  }
  if (callback != nullptr) callback(result, user);
}

void WebStream::headersComplete() {
  if (status_ == 401 || status_ == 403) return fail(kResultWrongLogin);
  if (status_ < 200 || status_ >= 300) return fail(kResultCameraError);
  if (config_.snapshots) {
    // An error page served with 200 is no picture.
    if (!contentType_.empty() && !startsWithNoCase(contentType_, "image/")) return fail(kResultProtocolError);
    if (contentLength_ > config_.maxPictureSize) return fail(kResultProtocolError);
    if (contentLength_ != 0) picture_.reserve(contentLength_);
  } else {
    std::string boundary = multipartBoundary(contentType_);
    if (boundary.empty()) return fail(kResultProtocolError);
    parser_ = std::make_unique<MultipartParser>(std::move(boundary), config_.maxPictureSize, &WebStream::onPart, this);
  }
  headersDone_ = true;
  if (!open_.exchange(true)) {
    std::lock_guard<std::mutex> lock(stateMutex_);
    if (!signalled_) {
      signalled_ = true;
      openResult_ = kResultSuccess;
    }
    stateChanged_.notify_all();
  }
}

size_t WebStream::onHeader(char* data, size_t size, size_t count, void* context) {
  auto* self = static_cast<WebStream*>(context);
  const size_t total = size * count;
  if (self->stop_.load()) return 0;
  const std::string_view line(data, total);
  if (startsWithNoCase(line, "HTTP/")) {
    // A new header block (interim answers come first).
    self->status_ = 0;
    self->contentType_.clear();
    self->contentLength_ = 0;
    const size_t space = line.find(' ');
    if (space != std::string_view::npos) {
      long code = 0;
      for (size_t i = space + 1; i < line.size() && i < space + 4; ++i) {
        if (line[i] < '0' || line[i] > '9') break;
        code = code * 10 + (line[i] - '0');
      }
      self->status_ = code;
    }
  } else if (startsWithNoCase(line, "Content-Type:")) {
    self->contentType_ = std::string(trimmed(line.substr(13)).substr(0, kMaxHeaderValue));
  } else if (startsWithNoCase(line, "Content-Length:")) {
    size_t value = 0;
    for (char c : trimmed(line.substr(15))) {
      if (c < '0' || c > '9' || value > (SIZE_MAX - 9) / 10) {
        value = SIZE_MAX;
        break;
      }
      value = value * 10 + static_cast<size_t>(c - '0');
    }
    self->contentLength_ = value;
  } else if (trimmed(line).empty()) {
    if (self->status_ >= 100 && self->status_ < 200) return total;  // interim answer
    self->headersComplete();
    if (self->transferResult_ != kResultSuccess) return 0;
  }
  return total;
}

size_t WebStream::onBody(char* data, size_t size, size_t count, void* context) {
  auto* self = static_cast<WebStream*>(context);
  const size_t total = size * count;
  if (self->stop_.load() || !self->headersDone_) return 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(data);
  if (!self->config_.snapshots) {
    switch (self->parser_->feed(bytes, total)) {
      case MultipartParser::kMore: return total;
      case MultipartParser::kEnd: self->streamEnded_ = true; return 0;
      case MultipartParser::kStopped: return 0;
      case MultipartParser::kMalformed:
      case MultipartParser::kOversized: self->fail(kResultProtocolError); return 0;
    }
    return 0;
  }
  if (self->picture_.size() + total > self->config_.maxPictureSize) {
    self->fail(kResultProtocolError);
    return 0;
  }
  self->picture_.insert(self->picture_.end(), bytes, bytes + total);
  return total;
}

bool WebStream::onPart(void* context, const uint8_t* data, size_t size) {
  return static_cast<WebStream*>(context)->deliver(data, size);
}

bool WebStream::deliver(const uint8_t* data, size_t size) {
  if (stop_.load()) return false;
  lastPicture_ = std::chrono::steady_clock::now();
  const auto length = static_cast<int32_t>(size);
  if (config_.frame != nullptr) {
    config_.frame(data, length, config_.index, 0, config_.frameUser, kCodecJpeg);
    return !stop_.load();
  }
  ProtocolVideoCallback callback;
  void* user;
  {
    std::lock_guard<std::mutex> lock(callbackMutex_);
    callback = video_;
    user = videoUser_;
  }
  if (callback != nullptr) {
    VideoFrameInfo info = freshVideoFrameInfo();
    info.keyFrame = 1;  // every JPEG picture stands on its own
    info.codec = kCodecJpeg;
    const uint64_t now = platform::systemTimeAsFileTime();
    callback(data, length, 0, static_cast<uint32_t>(now), static_cast<uint32_t>(now >> 32), 0, &info, config_.index,
             user);
  }
  return !stop_.load();
}

}  // namespace webproto
