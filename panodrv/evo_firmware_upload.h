#pragma once
// The firmware upload of the Evolution cameras. The host hands the firmware over in chunks; a thread
// of the upload's own streams each file part to the camera as one multipart POST to
// "/alta/update.cgi" with libcurl, asks the host for the next chunk (code 0) whenever the buffered
// bytes run out, and reports the final code once. Only the chunks not yet sent are buffered.
//
// Chunk layout: the first chunk of every file part begins with two lines, the file name and the
// part's data size in decimal, each ended by a line feed; the data follows. After the last part the
// host may send "rebootnow" in the last chunk.
#include <atomic>
#include <boost/thread/thread.hpp>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace panodrv {

// Limits of one upload; tests shorten them.
struct FirmwareUploadTimeouts {
  long connectMs = 10000;
  long lowSpeedSeconds = 200;  // a transfer under 1 byte/s for this long ends with code 28
  long chunkWaitMs = 120000;   // longest wait for the host's next chunk, then code 28
  int rebootMs = 2000;         // the reboot request's connect, send and answer limit
};

class EvoFirmwareUpload {
 public:
  // Where and as whom the firmware goes; taken on the host's thread when an upload starts.
  struct Target {
    std::string uploadUrl;
    std::string rebootUrl;
    std::string user;
    std::string password;
  };
  using Report = std::function<void(int32_t code)>;

  static constexpr size_t kMaxBuffered = 16u << 20;    // chunk bytes the host may send ahead
  static constexpr size_t kMaxPartHeader = 4096;       // file name and size lines of one part
  static constexpr int32_t kResultBadPart = 202;
  static constexpr int32_t kResultRefused = 201;

  explicit EvoFirmwareUpload(Report report);
  ~EvoFirmwareUpload();
  EvoFirmwareUpload(const EvoFirmwareUpload&) = delete;
  EvoFirmwareUpload& operator=(const EvoFirmwareUpload&) = delete;

  // One chunk from the host (see the camera's FirmwareUpgrade): 0; 202 when the first chunk's part
  // header cannot be read; 1 for a chunk that cannot belong to an upload (negative length, null
  // data, nothing to upload, no upload running, more than kMaxBuffered bytes ahead).
  int32_t Chunk(const uint8_t* data, int32_t length, int32_t total, int32_t last, int32_t more,
                const Target& target);
  // Aborts a running upload (it reports libcurl's aborted-by-callback code) and waits for its thread.
  void Stop();

  FirmwareUploadTimeouts timeouts;

 private:
  struct Part;
  void Run(Target target);
  int32_t Post(void* curl, const Target& target);
  bool NextPart(std::unique_lock<std::mutex>& lock, int32_t& result);
  bool WaitForData(std::unique_lock<std::mutex>& lock, int32_t& result);
  void BeginPart(const std::string& name, uint64_t size);
  size_t Read(char* out, size_t wanted);
  static size_t ReadCallback(char* out, size_t size, size_t count, void* self);
  static int ProgressCallback(void* self, int64_t, int64_t, int64_t, int64_t);

  size_t BufferedLocked() const { return buffer_.size() - readPos_; }

  const Report report_;
  std::mutex threadMutex_;  // Chunk and Stop among themselves
  boost::thread thread_;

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

// Reads "name\nsize\n" at the start of `text`: false when a line is missing, the name is empty or
// holds a control character or a double quote, or the size is not a decimal that fits a POST.
bool ParseFirmwarePartHeader(const char* text, size_t length, std::string& name, uint64_t& size,
                             size_t& headerLength);
// The multipart head that comes before a part's data.
std::string FirmwareMultipartHead(const std::string& name);
// The fixed text that ends a part's POST body.
const std::string& FirmwareMultipartTrailer();

}  // namespace panodrv
