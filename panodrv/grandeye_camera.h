#pragma once
// CGrandeyeCamera: the Halocam panoramic camera. Presets, the mounting type and motion state go
// over the camera's CGI; pan, tilt and zoom are relative-move requests that a worker thread repeats
// while a speed is set; video is a JPEG stream ("Web based" snapshots or "Motion Jpeg") carried by
// a protocol object.
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "panodrv/network_camera.h"
#include "panodrv/socket_handle.h"

namespace boost {
class thread;
}

class CGrandeyeCamera : public CNetworkCamera {
 public:
  CGrandeyeCamera(int32_t deviceId, const char* userName, const char* password, uint16_t sigPort,
                  const char* hostName);
  ~CGrandeyeCamera() override;

  int32_t PollMotionData() override;
  int32_t Connect(uint32_t index) override;
  void SetToDisconnect(uint32_t index) override;
  int32_t Disconnect(uint32_t index) override;
  int32_t SetMountingType(int32_t type) override;
  int32_t UpdateData() override;
  int32_t RegisterMotionAreas() override;
  int32_t Stop() override;
  int32_t SetPanTiltSpeed(int32_t pan, int32_t tilt) override;
  int32_t Zoom(int32_t type, int32_t speed) override;
  int32_t SavePreset(int32_t preset) override;
  int32_t GoToPreset(int32_t preset) override;

  // The camera number the CGI requests and stream addresses carry, from the stream's geometry
  // (1 Normal, 2 Panoramic, 4 Fish Eye), its picture width and the video channel; -1 when the
  // combination has no camera.
  static int32_t CameraNumberFor(int32_t geometry, int32_t width, int32_t videoChannel);

  // The values the relative-move requests carry for a speed, as the camera expects them.
  static std::string PanText(int32_t pan);
  static std::string TiltText(int32_t tilt);
  static int32_t ZoomStep(int32_t speed);

  // True while a PTZ worker thread exists that has not ended.
  bool PtzWorkerAlive();

  // Connection to "io/motiondata.cgi" kept between polls; touched only by the polling thread,
  // and by Disconnect and the destructor once that thread has ended.
  panodrv::SocketHandle motionSocket = panodrv::kInvalidSocket;
  std::atomic<int32_t> cameraNumber{0};
  std::shared_ptr<boost::thread> ptzWorker;
  std::atomic<bool> ptzRunning{false};

 private:
  void PtzSpeedLoop();
  // Clears ptzRunning, wakes the worker and waits for it, unless called on the worker itself.
  void StopPtzWorker();
  int32_t SendPanTilt(int32_t pan, int32_t tilt);
  int32_t SendZoom(int32_t speed);
  // One CGI request with the camera's login; 0, or 7 when the request fails.
  int32_t CgiRequest(const std::string& url, bool readAnswer);
  // A CGI URL: the camera's address, port and camera number, then the request's own values.
  std::string CgiUrl(const char* source, std::initializer_list<std::pair<const char*, std::string>> values);

  // The address the CGI requests go to: a copy of ipText taken by UpdateData, so that the PTZ
  // worker and the polling thread never read ipText while a Connect resolves it anew.
  std::mutex cgiAddressMutex;
  std::string cgiAddress;

  // Guards ptzWorker and ptzAlive, so that a Connect never leaves a worker that has already
  // decided to end as the one that should run. The worker sleeps on speedChanged, which every
  // change of ptzRunning notifies too.
  std::mutex ptzMutex;
  // Serialises starting and joining the worker; taken before ptzMutex.
  std::mutex ptzJoinMutex;
  bool ptzAlive = false;
};
