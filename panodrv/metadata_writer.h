#pragma once
// Turns a camera's motion analytics into the XML metadata texts the host receives: a
// configuration document (type "c") declaring what the camera reports, and data documents
// (type "k") carrying the current motion level and motion boxes.
//
// The writer has no lock: the camera sets its public state and writes documents under its own
// metadata mutex.
#include <cstdint>
#include <string>
#include <vector>

namespace moxel_mtd {

// In the writer's width x height coordinate space.
struct MotionBox {
  int16_t left;
  int16_t top;
  int16_t right;
  int16_t bottom;
};

class MetadataWriter {
 public:
  MetadataWriter(uint32_t width, uint32_t height);

  // Replaces `out` with the configuration document for `time` (a file time) and clears
  // configurationChanged. Answers 2.
  int32_t writeConfigDocument(std::string& out, uint64_t time);

  // Replaces `out` with the data document for `time` and clears levelChanged. Answers 0.
  int32_t writeDataDocument(std::string& out, uint64_t time);

  // With box output on, takes these boxes in place of the current ones and marks the level
  // changed; with box output off, changes nothing.
  void setMotionBoxes(const std::vector<MotionBox>& newBoxes);

  uint32_t timeUnit = 10000;                  // file-time ticks per millisecond
  int64_t timeEpoch = 116444736000000000LL;   // 1970-01-01 00:00 UTC as a file time
  uint32_t width;
  uint32_t height;
  bool configurationChanged = false;
  bool levelChanged = false;
  bool levelOutput = false;
  bool boxOutput = false;
  double level = 0;
  std::vector<MotionBox> boxes;
};

}  // namespace moxel_mtd
