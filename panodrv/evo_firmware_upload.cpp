#include "panodrv/evo_firmware_upload.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <vector>

#include "common/result_codes.h"
#include "panodrv/http_request.h"
#include "panodrv/plugin_thread.h"

namespace panodrv {

namespace {

constexpr char kBoundaryLine[] = "------------------------------a89fd86d624d";
constexpr char kRebootNow[] = "rebootnow";
constexpr size_t kRebootNowLength = sizeof kRebootNow - 1;
constexpr size_t kStackBytes = 262144;
constexpr size_t kMaxNameLength = 255;
constexpr size_t kMaxSizeDigits = 10;

// libcurl's global set-up is not safe to race with the first easy handle of another thread.
void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The camera's answer body is not used.
size_t discardAnswer(char*, size_t size, size_t count, void*) { return size * count; }

struct CurlEasy {
  CURL* handle = curl_easy_init();
  curl_slist* headers = nullptr;
  ~CurlEasy() {
    if (headers != nullptr) curl_slist_free_all(headers);
    if (handle != nullptr) curl_easy_cleanup(handle);
  }
};

}  // namespace

bool ParseFirmwarePartHeader(const char* text, size_t length, std::string& name, uint64_t& size,
                             size_t& headerLength) {
  if (text == nullptr) return false;
  const char* end = text + length;
  const char* first = static_cast<const char*>(std::memchr(text, '\n', length));
  if (first == nullptr) return false;
  const char* second = static_cast<const char*>(std::memchr(first + 1, '\n', static_cast<size_t>(end - first - 1)));
  if (second == nullptr) return false;
  std::string fileName(text, first);
  std::string sizeText(first + 1, second);
  // Tolerate CR LF line ends.
  if (!fileName.empty() && fileName.back() == '\r') fileName.pop_back();
  if (!sizeText.empty() && sizeText.back() == '\r') sizeText.pop_back();
  if (fileName.empty() || fileName.size() > kMaxNameLength) return false;
  // The name goes into a header line of the POST body: nothing may end or quote it early.
  for (unsigned char c : fileName)
    if (c < 32 || c == 127 || c == '"') return false;
  if (sizeText.empty() || sizeText.size() > kMaxSizeDigits) return false;
  uint64_t value = 0;
  for (char c : sizeText) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  // Head, data and trailer must fit the size a POST of this upload declares.
  if (value > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) - 1024) return false;
  name = std::move(fileName);
  size = value;
  headerLength = static_cast<size_t>(second + 1 - text);
  return true;
}

std::string FirmwareMultipartHead(const std::string& name) {
  return std::string(kBoundaryLine) + "\r\n" + "Content-Disposition: form-data; name=\"sendfile\"; filename=\"/tmp/" +
         name + "\"\r\n" + "Content-Type: application/octet-stream\r\n\r\n";
}

const std::string& FirmwareMultipartTrailer() {
  static const std::string trailer = std::string("\r\n") + kBoundaryLine +
                                     "\r\nContent-Disposition: form-data; name=\"Submit\"\r\n\r\nUpgrade\r\n" +
                                     kBoundaryLine + "--\r\n";
  return trailer;
}

class EvoFirmwareUpload::Session {
 public:
  Session(Report report, const FirmwareUploadTimeouts& timeouts) : report_(std::move(report)), timeouts_(timeouts) {}

  // The state of a new upload, from its first chunk (after its part header).
  void Begin(const char* data, size_t size, int32_t last, int64_t total, const std::string& name, uint64_t partSize);
  // A later chunk: 0, or 1 when no upload takes it.
  int32_t Append(const char* data, size_t size, int32_t last);
  void RequestStop();
  // No report after this one: the owner is going away on the upload thread itself.
  void Silence() { silenced_.store(true); }
  bool Ended() const { return ended_.load(); }
  void Run(const Target& target);

 private:
  void ReportCode(int32_t code) {
    if (!silenced_.load()) report_(code);
  }
  int32_t Post(void* curl);
  bool NextPart(std::unique_lock<std::mutex>& lock, int32_t& result);
  bool WaitForData(std::unique_lock<std::mutex>& lock, int32_t& result);
  void BeginPart(const std::string& name, uint64_t size);
  size_t Read(char* out, size_t wanted);
  static size_t ReadCallback(char* out, size_t size, size_t count, void* self);
  static int ProgressCallback(void* self, int64_t, int64_t, int64_t, int64_t);

  size_t BufferedLocked() const { return buffer_.size() - readPos_; }

  const Report report_;
  const FirmwareUploadTimeouts timeouts_;
  std::atomic<bool> silenced_{false};
  std::atomic<bool> ended_{false};

  std::mutex mutex_;
  std::condition_variable changed_;
  std::atomic<bool> stop_{false};
  std::string buffer_;
  size_t readPos_ = 0;
  int64_t remaining_ = 0;
  bool lastChunk_ = false;
  bool running_ = false;
  bool asked_ = false;        // code 0 sent and no chunk came since
  int32_t readFailure_ = 0;   // why the read callback ended the transfer
  std::string partHead_;
  size_t headSent_ = 0;
  uint64_t partData_ = 0;     // data bytes of the current part still to send
  size_t trailerSent_ = 0;
};

namespace {

// Upload threads whose camera was quit from inside one of their reports: each ends by itself, and
// is joined before the library goes away (the static's destructor runs when it is unloaded).
class ParkedUploads {
 public:
  ~ParkedUploads() { JoinAll(); }

  // `ended` tells when the thread has nothing left to do but return.
  void Park(boost::thread thread, std::function<bool()> ended) {
    std::vector<boost::thread> done;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Those that have ended already are joined now, so that the list stays short.
      for (auto it = parked_.begin(); it != parked_.end();) {
        if (it->ended() && it->thread.get_id() != boost::this_thread::get_id()) {
          done.push_back(std::move(it->thread));
          it = parked_.erase(it);
        } else {
          ++it;
        }
      }
      parked_.push_back({std::move(thread), std::move(ended)});
    }
    for (boost::thread& t : done) t.join();
  }

  void JoinAll() {
    std::vector<Entry> all;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (auto it = parked_.begin(); it != parked_.end();) {
        // A parked thread asking to join the others cannot wait for itself.
        if (it->thread.get_id() == boost::this_thread::get_id()) {
          ++it;
        } else {
          all.push_back(std::move(*it));
          it = parked_.erase(it);
        }
      }
    }
    for (Entry& entry : all) entry.thread.join();
  }

 private:
  struct Entry {
    boost::thread thread;
    std::function<bool()> ended;
  };
  std::mutex mutex_;
  std::vector<Entry> parked_;
};

ParkedUploads& parkedUploads() {
  static ParkedUploads parked;
  return parked;
}

}  // namespace

EvoFirmwareUpload::EvoFirmwareUpload(Report report) : report_(std::move(report)) {}

EvoFirmwareUpload::~EvoFirmwareUpload() { Stop(); }

void EvoFirmwareUpload::JoinParked() { parkedUploads().JoinAll(); }

void EvoFirmwareUpload::Stop() {
  std::lock_guard<std::mutex> threadLock(threadMutex_);
  std::shared_ptr<Session> session = std::atomic_load(&session_);
  if (session) session->RequestStop();
  if (JoinUnlessSelf(thread_)) return;
  // A host callback on the upload thread: the thread cannot wait for itself, and its owner may be
  // gone once the callback returns.
  std::atomic_store(&session_, std::shared_ptr<Session>());
  if (!session) return;
  session->Silence();
  parkedUploads().Park(std::move(thread_), [session] { return session->Ended(); });
}

void EvoFirmwareUpload::Session::RequestStop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_.store(true);
  }
  changed_.notify_all();
}

void EvoFirmwareUpload::Session::BeginPart(const std::string& name, uint64_t size) {
  partHead_ = FirmwareMultipartHead(name);
  headSent_ = 0;
  partData_ = size;
  trailerSent_ = 0;
}

void EvoFirmwareUpload::Session::Begin(const char* data, size_t size, int32_t last, int64_t total,
                                       const std::string& name, uint64_t partSize) {
  std::lock_guard<std::mutex> lock(mutex_);
  buffer_.assign(data, size);
  readPos_ = 0;
  lastChunk_ = (last == 1);
  remaining_ = total;
  running_ = true;
  BeginPart(name, partSize);
}

int32_t EvoFirmwareUpload::Session::Append(const char* data, size_t size, int32_t last) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_ || stop_.load()) return kResultInvalidData;
    if (size > kMaxBuffered - BufferedLocked()) return kResultInvalidData;
    buffer_.erase(0, readPos_);
    readPos_ = 0;
    buffer_.append(data, size);
    lastChunk_ = (last == 1);
    asked_ = false;
  }
  changed_.notify_all();
  return kResultSuccess;
}

int32_t EvoFirmwareUpload::Chunk(const uint8_t* data, int32_t length, int32_t total, int32_t last, int32_t more,
                                 const Target& target) {
  if (data == nullptr && last == 1 && more != 0) {  // the host aborts
    if (std::shared_ptr<Session> session = std::atomic_load(&session_)) session->RequestStop();
    return kResultSuccess;
  }
  if (length < 0 || (data == nullptr && length > 0)) return kResultInvalidData;
  const char* bytes = reinterpret_cast<const char*>(data);
  const size_t size = static_cast<size_t>(length);

  if (more != 0) {
    std::shared_ptr<Session> session = std::atomic_load(&session_);
    return session ? session->Append(bytes, size, last) : kResultInvalidData;
  }

  std::string name;
  uint64_t partSize = 0;
  size_t headerLength = 0;
  if (!ParseFirmwarePartHeader(bytes, size, name, partSize, headerLength)) return kResultBadPart;
  // Nothing to upload is no success to report: no POST is made and the camera is not rebooted.
  if (total <= 0 || size - headerLength > kMaxBuffered) return kResultInvalidData;

  std::lock_guard<std::mutex> threadLock(threadMutex_);
  if (thread_.joinable()) {
    if (thread_.get_id() == boost::this_thread::get_id()) return kResultInvalidData;
    // A new upload replaces one still running: the old one ends (and reports) first.
    std::atomic_load(&session_)->RequestStop();
    thread_.join();
  }
  auto session = std::make_shared<Session>(report_, timeouts);
  session->Begin(bytes + headerLength, size - headerLength, last, total, name, partSize);
  // In place before the thread runs: its first report may bring the next chunk at once.
  std::atomic_store(&session_, session);
  try {
    thread_ = StartPluginThread(kStackBytes, [session, target] { session->Run(target); });
  } catch (const boost::thread_resource_error&) {
    std::atomic_store(&session_, std::shared_ptr<Session>());
    return kResultInternalError;
  }
  return kResultSuccess;
}

// Waits until a chunk arrives, the host ends the upload or it is stopped; false (with the code to
// report) when no data will come. Asks the host for the next chunk once per wait.
bool EvoFirmwareUpload::Session::WaitForData(std::unique_lock<std::mutex>& lock, int32_t& result) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeouts_.chunkWaitMs);
  for (;;) {
    if (stop_.load()) {
      result = CURLE_ABORTED_BY_CALLBACK;
      return false;
    }
    if (BufferedLocked() > 0) return true;
    if (lastChunk_) {  // the host said this was the last chunk, yet data is still owed
      result = kResultBadPart;
      return false;
    }
    if (!asked_) {
      asked_ = true;
      lock.unlock();
      ReportCode(kResultSuccess);
      lock.lock();
      continue;
    }
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout && BufferedLocked() == 0 && !lastChunk_ &&
        !stop_.load()) {
      result = CURLE_OPERATION_TIMEDOUT;
      return false;
    }
  }
}

size_t EvoFirmwareUpload::Session::Read(char* out, size_t wanted) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (wanted == 0 || stop_.load()) return CURL_READFUNC_ABORT;
  if (headSent_ < partHead_.size()) {
    const size_t n = std::min(wanted, partHead_.size() - headSent_);
    std::memcpy(out, partHead_.data() + headSent_, n);
    headSent_ += n;
    return n;
  }
  if (partData_ > 0) {
    int32_t failure = 0;
    if (BufferedLocked() == 0 && !WaitForData(lock, failure)) {
      readFailure_ = failure;
      return CURL_READFUNC_ABORT;
    }
    const size_t n = static_cast<size_t>(std::min<uint64_t>({wanted, BufferedLocked(), partData_}));
    std::memcpy(out, buffer_.data() + readPos_, n);
    readPos_ += n;
    partData_ -= n;
    remaining_ -= static_cast<int64_t>(n);
    return n;
  }
  const std::string& trailer = FirmwareMultipartTrailer();
  if (trailerSent_ < trailer.size()) {
    const size_t n = std::min(wanted, trailer.size() - trailerSent_);
    std::memcpy(out, trailer.data() + trailerSent_, n);
    trailerSent_ += n;
    return n;
  }
  // End of the part's body: the host may send the next part while the camera answers.
  if (remaining_ > 0 && BufferedLocked() == 0 && !lastChunk_ && !asked_) {
    asked_ = true;
    lock.unlock();
    ReportCode(kResultSuccess);
  }
  return 0;
}

size_t EvoFirmwareUpload::Session::ReadCallback(char* out, size_t size, size_t count, void* self) {
  if (size != 0 && count > std::numeric_limits<size_t>::max() / size) return CURL_READFUNC_ABORT;
  return static_cast<Session*>(self)->Read(out, size * count);
}

// Called by libcurl about once a second even while the camera sends nothing: a stop ends the
// transfer within that time.
int EvoFirmwareUpload::Session::ProgressCallback(void* self, int64_t, int64_t, int64_t, int64_t) {
  return static_cast<Session*>(self)->stop_.load() ? 1 : 0;
}

// After a part the camera accepted: the next part header, "rebootnow" or the end. False with the
// code to report when the upload ends here (0 after the last part).
bool EvoFirmwareUpload::Session::NextPart(std::unique_lock<std::mutex>& lock, int32_t& result) {
  for (;;) {
    if (remaining_ <= 0) {
      result = kResultSuccess;
      return false;
    }
    // Stopped between two parts (a host that quit the camera when asked for the next one): the
    // camera has only part of the firmware.
    if (stop_.load()) {
      result = CURLE_ABORTED_BY_CALLBACK;
      return false;
    }
    const size_t buffered = BufferedLocked();
    const char* at = buffer_.data() + readPos_;
    if (lastChunk_ && buffered >= kRebootNowLength && std::memcmp(at, kRebootNow, kRebootNowLength) == 0) {
      result = kResultSuccess;
      return false;
    }
    std::string name;
    uint64_t size = 0;
    size_t headerLength = 0;
    if (ParseFirmwarePartHeader(at, buffered, name, size, headerLength)) {
      readPos_ += headerLength;
      remaining_ -= static_cast<int64_t>(headerLength);
      buffer_.erase(0, readPos_);
      readPos_ = 0;
      BeginPart(name, size);
      return true;
    }
    // A complete but unreadable header, or one that never ends, or nothing more to come.
    const size_t scanned = std::min(buffered, kMaxPartHeader);
    const char* first = static_cast<const char*>(std::memchr(at, '\n', scanned));
    const bool twoLines = first != nullptr && std::memchr(first + 1, '\n', scanned - (first + 1 - at)) != nullptr;
    if (twoLines || buffered >= kMaxPartHeader || lastChunk_) {
      result = kResultBadPart;
      return false;
    }
    // Only part of the header is here: wait for more.
    asked_ = asked_ && buffered == 0;
    const size_t before = buffered;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeouts_.chunkWaitMs);
    if (!asked_) {
      asked_ = true;
      lock.unlock();
      ReportCode(kResultSuccess);
      lock.lock();
    }
    while (BufferedLocked() == before && !lastChunk_ && !stop_.load()) {
      if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) break;
    }
    if (stop_.load()) {
      result = CURLE_ABORTED_BY_CALLBACK;
      return false;
    }
    if (BufferedLocked() == before && !lastChunk_) {
      result = CURLE_OPERATION_TIMEDOUT;
      return false;
    }
  }
}

int32_t EvoFirmwareUpload::Session::Post(void* handle) {
  CURL* curl = static_cast<CURL*>(handle);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const curl_off_t bodySize = static_cast<curl_off_t>(partHead_.size() + partData_ + FirmwareMultipartTrailer().size());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, bodySize);
    readFailure_ = 0;
  }
  const CURLcode code = curl_easy_perform(curl);
  if (code != CURLE_OK) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (code == CURLE_ABORTED_BY_CALLBACK && readFailure_ != 0) return readFailure_;
    return static_cast<int32_t>(code);
  }
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (status == 200) return kResultSuccess;
  if (status == 401) return kResultWrongLogin;
  if (status < 200 || status > 299) return kResultRefused;
  return kResultBadPart;
}

void EvoFirmwareUpload::Session::Run(const Target& target) {
  initCurlOnce();
  int32_t result = kResultInvalidData;
  {
    CurlEasy easy;
    CURL* curl = easy.handle;
    if (curl != nullptr) {
      for (const char* header : {"Expect: 100-continue", "Accept: text/plain",
                                 "Content-Type: multipart/form-data; boundary------------------------------a89fd86d624d"})
        easy.headers = curl_slist_append(easy.headers, header);
      curl_easy_setopt(curl, CURLOPT_URL, target.uploadUrl.c_str());
      curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
      curl_easy_setopt(curl, CURLOPT_USERNAME, target.user.c_str());
      curl_easy_setopt(curl, CURLOPT_PASSWORD, target.password.c_str());
      curl_easy_setopt(curl, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
      curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
      curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
      curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
      curl_easy_setopt(curl, CURLOPT_READFUNCTION, &Session::ReadCallback);
      curl_easy_setopt(curl, CURLOPT_READDATA, this);
      curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &discardAnswer);
      curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
      curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Session::ProgressCallback);
      curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
      curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, timeouts_.connectMs);
      curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
      curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, timeouts_.lowSpeedSeconds);
      curl_easy_setopt(curl, CURLOPT_HTTPHEADER, easy.headers);
      curl_easy_setopt(curl, CURLOPT_POST, 1L);
      for (;;) {
        result = Post(curl);
        if (result != kResultSuccess) break;
        std::unique_lock<std::mutex> lock(mutex_);
        if (!NextPart(lock, result)) break;
      }
    }
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
    buffer_.clear();
    buffer_.shrink_to_fit();
    readPos_ = 0;
  }
  // Decided before the report: the host may end the camera as soon as it hears of the success, and
  // that stop must not cancel the reboot of a camera that has taken the whole firmware.
  const bool reboot = result == kResultSuccess && !stop_.load();
  ReportCode(result);
  if (reboot) {
    const HttpSocketTimeouts limits{timeouts_.rebootMs, timeouts_.rebootMs};
    SocketHandle connection = kInvalidSocket;
    int32_t length = 0;
    int32_t headerLength = 0;
    HttpRequestWithTimeouts(limits, target.rebootUrl.c_str(), target.user.c_str(), target.password.c_str(), nullptr,
                            &length, &headerLength, &connection, kHttpReadUntilComplete, 0, timeouts_.rebootMs);
    CloseSocket(connection);
  }
  ended_.store(true);
}

}  // namespace panodrv
