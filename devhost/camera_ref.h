#pragma once
// One camera model of one loaded camera plugin, as the camera store keeps it. Hosts receive the
// address of this record (its vendor text comes first), so the field order is part of the
// library's interface.
#include <cstdint>

#include <boost/thread/mutex.hpp>

#include "platform/calling_convention.h"

namespace DevHost {

struct CameraFunctionTable;

class DH_EXPORT CameraRef {
 public:
  CameraRef(const char* vendorText, const char* modelText, int index, const void* description,
            int32_t descriptionSize, void* library);
  // Copies every field but the mutex; the copy gets a mutex of its own.
  CameraRef(const CameraRef& other);
  CameraRef& operator=(const CameraRef& other);
  // Deletes the table when no camera uses it any more.
  ~CameraRef();

  // Entries are equal when they come from the same library; removal of a plugin's models uses it.
  bool operator==(const CameraRef& other) const { return module == other.module; }

  // Hands out the model's bound table, binding it first when no camera holds it; null when the
  // plugin lacks an entry point (the next acquisition binds anew).
  CameraFunctionTable* acquireFunctionTable();
  // Gives one acquisition back; the last one deletes the table.
  void releaseFunctionTable();
  // Acquisitions not yet given back.
  int32_t usersNow();

  char vendor[100];
  char model[100];
  uint8_t modelIndex;
  // Capability description in the plugin's memory; never copied or parsed here.
  const void* xmlDesc;
  int32_t xmlSize;
  void* module;
  CameraFunctionTable* functionTable;
  int32_t useCount;
  // Guards functionTable and useCount.
  boost::mutex mutex;
};

}  // namespace DevHost
