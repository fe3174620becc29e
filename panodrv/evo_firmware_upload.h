#pragma once
// The firmware upload of the Evolution cameras. The host hands the firmware over in chunks; a thread
// of the upload's own streams each file part to the camera as one multipart POST to
// "/alta/update.cgi" with libcurl, asks the host for the next chunk (code 0) whenever the buffered
// bytes run out, and reports the final code once. Only the chunks not yet sent are buffered.
//
// Chunk layout: the first chunk of every file part begins with two lines, the file name and the
// part's data size in decimal, each ended by a line feed; the data follows. After the last part the
// host may send "rebootnow" in the last chunk.
#include <boost/thread/thread.hpp>
#include <cstdint>
#include <functional>
#include <memory>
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
  // data, nothing to upload, no upload running, more than kMaxBuffered bytes ahead); 4 when no
  // upload thread can be started.
  int32_t Chunk(const uint8_t* data, int32_t length, int32_t total, int32_t last, int32_t more,
                const Target& target);
  // Aborts a running upload and waits for its thread; the thread reports libcurl's
  // aborted-by-callback code before it ends. On the upload thread itself (a host callback that
  // quits the camera) it only asks: the upload then reports nothing more and touches nothing of
  // its owner, it goes on alone to its end (rebooting a camera whose success it has reported), and
  // is joined later by JoinParked or when the library is unloaded.
  void Stop();
  // Waits for every upload thread left to end alone by Stop.
  static void JoinParked();

  // Limits of the next upload; taken when it starts.
  FirmwareUploadTimeouts timeouts;

 private:
  // One upload: its state and the code that runs it, shared by the owner and the upload thread,
  // so that it outlives an owner destroyed from inside one of its reports.
  class Session;

  const Report report_;
  std::mutex threadMutex_;  // Chunk and Stop among themselves
  boost::thread thread_;
  std::shared_ptr<Session> session_;  // read with atomic_load: later chunks take no threadMutex_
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
