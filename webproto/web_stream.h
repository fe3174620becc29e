#pragma once
// One "Web based" protocol instance: a camera's JPEG pictures fetched over HTTP, either as a
// multipart/x-mixed-replace MJPEG stream or as repeated snapshots, read on a thread of its own
// and handed to the camera one picture at a time.
#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/protocol_abi.h"
#include "multipart_parser.h"

namespace webproto {

// Always held by a shared_ptr: the reader keeps its stream alive while it runs, so that a
// delivery may end or drop the stream from inside a callback.
struct StreamConfig {
  uint32_t address = 0;  // network byte order, as the camera holds it
  std::string url;
  std::string user;
  std::string password;
  uint32_t port = 0;     // 0: the URL's own port
  bool snapshots = false;
  int32_t index = 0;
  ProtocolFrameCallback frame = nullptr;
  void* frameUser = nullptr;
  size_t maxPictureSize = 16u << 20;
  // A stream that brings no complete picture for this long is taken as lost (tests shorten it).
  std::chrono::milliseconds stallLimit{20000};
  // Snapshots are fetched at most this often, counted from the start of one fetch to the next: a
  // camera's web server is not to be flooded.
  std::chrono::milliseconds snapshotInterval{100};
};

class WebStream : public std::enable_shared_from_this<WebStream> {
 public:
  explicit WebStream(StreamConfig config);
  // Stops the reader and waits for it.
  ~WebStream();
  WebStream(const WebStream&) = delete;
  WebStream& operator=(const WebStream&) = delete;

  // Opens the stream: 0 once the camera answered with a picture stream; else a result code
  // (11 login refused, 9 connection refused, 14 not a picture stream, 7 no answer, 3 told to
  // disconnect meanwhile, 4 no reader thread could be started). Already open: 0. From the stream's own callbacks it cannot open a new
  // stream: 3 unless the stream is open.
  int32_t connect();
  // Tells the reader to stop, at once, also while connect is waiting; does not wait.
  void setToDisconnect();
  // Stops the reader and waits for it (from a callback on the reader's own thread it only tells
  // it to stop); 0.
  int32_t disconnect();
  bool isConnected() const { return open_.load(std::memory_order_acquire); }
  // True on the reader's own thread, that is inside one of the stream's callbacks.
  bool onReaderThread() const { return readerThread_.load() == std::this_thread::get_id(); }
  // True once no reader runs the stream's code any more (its thread may still be returning).
  bool readerEnded() const { return !readerRunning_.load(); }
  // Result with which the last stream ended (0 while none ended).
  int32_t lastResult() const { return lastResult_.load(); }

  void setVideoCallback(ProtocolVideoCallback callback, void* user);
  void setDisconnectCallback(ProtocolDisconnCallback callback, void* user);

  const StreamConfig& config() const { return config_; }

  // Longest wait of connect for the camera's answer.
  static constexpr int kOpenTimeoutMs = 15000;

 private:
  void run();
  bool runTransfer(CURL* easy);  // true when another snapshot may follow
  CURL* makeEasy();
  void finish(int32_t result);
  void headersComplete();
  bool deliver(const uint8_t* data, size_t size);
  void fail(int32_t result);  // the first failure of a transfer wins

  static size_t onHeader(char* data, size_t size, size_t count, void* self);
  static size_t onBody(char* data, size_t size, size_t count, void* self);
  static bool onPart(void* self, const uint8_t* data, size_t size);

  const StreamConfig config_;
  CURLM* multi_ = nullptr;  // lives as long as the object, so a stop can wake it from any thread

  std::mutex control_;  // serialises connect and disconnect
  std::thread reader_;
  // The reader's id, set by the reader itself before any callback, cleared once it is joined:
  // a callback on that thread must neither wait for control_ nor join its own thread.
  std::atomic<std::thread::id> readerThread_{};
  std::atomic<bool> readerRunning_{false};

  std::mutex stateMutex_;
  std::condition_variable stateChanged_;
  bool signalled_ = false; // opened or finished: connect can answer
  int32_t openResult_ = 0;

  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> disconnectRequests_{0};  // setToDisconnect calls so far
  std::atomic<bool> open_{false};
  std::atomic<int32_t> lastResult_{0};

  std::mutex callbackMutex_;
  ProtocolVideoCallback video_ = nullptr;
  void* videoUser_ = nullptr;
  ProtocolDisconnCallback disconn_ = nullptr;
  void* disconnUser_ = nullptr;

  // Reader thread only.
  long status_ = 0;
  std::string contentType_;
  size_t contentLength_ = 0;
  bool headersDone_ = false;
  int32_t transferResult_ = 0;  // set by the callbacks when they abort a transfer
  bool streamEnded_ = false;    // closing delimiter seen
  std::unique_ptr<MultipartParser> parser_;
  std::vector<uint8_t> picture_;  // snapshot body
  std::chrono::steady_clock::time_point lastPicture_;  // or the start of the stream
};

}  // namespace webproto
