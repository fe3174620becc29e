#pragma once
// CVudiEvoMiniCam: the Evolution family's common camera (model "Evo-Mini"). The first stream
// connection identifies the camera over its CGI and builds the stream protocol objects (RTSP for
// H.264 and MJPEG profiles, "Web based" for a "Motion Jpeg" stream); motion comes from a kept
// "io/motiondata.cgi" connection and, once the camera's analytics run, from the metadata track of
// the main stream, cut into notification messages and turned into motion levels and boxes.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "panodrv/evo_firmware_upload.h"
#include "panodrv/metadata_writer.h"
#include "panodrv/network_camera.h"
#include "panodrv/socket_handle.h"

class CVudiEvoMiniCam : public CNetworkCamera {
 public:
  static constexpr size_t kMetadataCapacity = 10240;

  CVudiEvoMiniCam(int32_t deviceId, const char* userName, const char* password, uint16_t sigPort,
                  const char* hostName);
  ~CVudiEvoMiniCam() override;

  int32_t PollMotionData() override;
  int32_t Connect(uint32_t index) override;
  int32_t Disconnect(uint32_t index) override;
  int32_t RegisterMotionAreas() override;
  void Quit() override;
  // Streams the firmware to the camera's upload form, chunk by chunk, on the upload's own thread;
  // progress and the final code go to the firmware-upload callback, a success reboots the camera.
  int32_t FirmwareUpgrade(const uint8_t* data, int32_t length, int32_t total, int32_t last, int32_t more) override;
  int32_t HandleMetadata(const uint8_t* data, int32_t length, uint32_t timeLow, uint32_t timeHigh, int32_t a5,
                         int32_t kind) override;
  // Rebuilds the protocol object of every stream whose settings changed since the last call (all
  // of them after an address change), then commits the settings through the base UpdateData.
  virtual int32_t SelectStreams();

  // Asks the camera for its name, MAC address, firmware and hardware model and fills the identity
  // texts and the device record from the answer; 0, or 7 when the camera did not answer.
  int32_t Identify();
  // Switches the camera's motion analytics on and asks for the metadata track; 0, or 7.
  int32_t SetupAnalytics();

  // What one notification message of the metadata track reports.
  struct MotionReport {
    int32_t level = 0;
    std::vector<moxel_mtd::MotionBox> boxes;
  };
  // Reads the motion level and bounding boxes of one message; false when it carries no histogram.
  static bool ParseMotionObjects(std::string_view message, MotionReport& report);

  // The stream index that carries the metadata track; analytics are set up when it connects.
  int32_t mainStreamIndex = 0;
  // Connection to "io/motiondata.cgi" kept between polls; touched only by the polling thread, and
  // by Disconnect and the destructor once that thread has ended.
  panodrv::SocketHandle motionSocket = panodrv::kInvalidSocket;
  int32_t motionFailures = 5;
  uint64_t lastMotionReport = 0;  // file time of the last motion report made from polling
  // Metadata has arrived since the main stream connected: motion reports then come from it alone.
  std::atomic<bool> metadataSeen{false};
  // The firmware upload and its thread; stopped and joined by Quit and the destructor.
  panodrv::EvoFirmwareUpload firmwareUpload;

 private:
  int32_t ReportMotion(bool on);
  std::string CgiUrl(const char* source) const;

  // The metadata track accumulates here until a message is complete. Guarded by its own mutex:
  // the protocol object's delivery thread appends while Connect may start a new track.
  std::mutex metadataBufferMutex;
  std::vector<char> metadataBuffer;
  size_t metadataFill = 0;
};
