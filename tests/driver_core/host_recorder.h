/*
 * Collects what a camera delivers to its host so a test can compare it afterwards. registerOn
 * hands the static callbacks to a camera with the recorder as user value; each callback casts that
 * value back and appends one record under the mutex. Video and audio have their own lists, while
 * the remaining callbacks go through add into one event list that keeps their order of arrival.
 */
#pragma once
// Host callbacks that record every call, with the recorder itself as the user value.
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "common/camera_abi.h"
#include "common/media_records.h"

struct HostRecorder {
  // The context and data pointers are stored as received and the bytes are not copied, so use data
  // for identity unless the test knows the buffer still lives. The info is a copy.
  struct Frame {
    void* context;
    const uint8_t* data;
    int32_t length;
    int32_t a3;
    uint64_t time;
    VideoFrameInfo info;
    int32_t streamIndex;
  };
  struct Audio {
    void* context;
    const uint8_t* data;
    int32_t length;
    int32_t a3, a4, a5;
    AudioInfo info;
  };
  struct Event {
    std::string what;  // "alarm", "alarmState", "aux", "auxState", "dome", "config", "metadata"
    void* context;
    // The order follows each callback's own arguments: the id is values[0] for "alarm" and "aux",
    // but values[1] for "alarmState" and "auxState", where the state comes first.
    std::vector<intptr_t> values;
    std::string text;
  };

  // Guards all three lists. A test must hold it to read them while callbacks can still arrive.
  std::mutex mutex;
  std::vector<Frame> frames;
  std::vector<Audio> audio;
  std::vector<Event> events;

  static int32_t DH_STDCALL OnVideo(void* context, const uint8_t* data, int32_t length, int32_t a3, uint32_t timeLow,
                                    uint32_t timeHigh, const VideoFrameInfo* info, int32_t streamIndex, void* user) {
    auto* self = static_cast<HostRecorder*>(user);
    std::lock_guard<std::mutex> lock(self->mutex);
    // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined.
    // High 1 and low 2 give 4294967298. The info is dereferenced, so it must not be null.
    self->frames.push_back({context, data, length, a3, uint64_t{timeHigh} << 32 | timeLow, *info, streamIndex});
    return 1;
  }
  static int32_t DH_STDCALL OnAudio(void* context, const uint8_t* data, int32_t length, int32_t a3, int32_t a4,
                                    int32_t a5, const AudioInfo* info, void* user) {
    auto* self = static_cast<HostRecorder*>(user);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->audio.push_back({context, data, length, a3, a4, a5, *info});
    return 1;
  }
  static int32_t DH_STDCALL OnAlarm(void* context, uint32_t id, int32_t added, const char* name, int32_t state,
                                    int32_t type, void* user) {
    return static_cast<HostRecorder*>(user)->add({"alarm", context, {intptr_t(id), added, state, type}, name});
  }
  static int32_t DH_STDCALL OnAlarmState(void* context, int32_t state, uint32_t id, int32_t type, int32_t a3,
                                         int32_t a4, int32_t a5, void* user) {
    return static_cast<HostRecorder*>(user)->add({"alarmState", context, {state, intptr_t(id), type, a3, a4, a5}, ""});
  }
  static int32_t DH_STDCALL OnAux(void* context, uint32_t id, int32_t added, const char* name, int32_t state,
                                  void* user) {
    return static_cast<HostRecorder*>(user)->add({"aux", context, {intptr_t(id), added, state}, name});
  }
  static int32_t DH_STDCALL OnAuxState(void* context, int32_t state, uint32_t id, void* user) {
    return static_cast<HostRecorder*>(user)->add({"auxState", context, {state, intptr_t(id)}, ""});
  }
  static int32_t DH_STDCALL OnDome(void* context, intptr_t value, void* user) {
    return static_cast<HostRecorder*>(user)->add({"dome", context, {value}, ""});
  }
  static int32_t DH_STDCALL OnConfig(void* context, const char* text, void* user) {
    // The address is kept beside the text to tell null from empty: both record "", but only null
    // records 0.
    return static_cast<HostRecorder*>(user)->add(
        {"config", context, {reinterpret_cast<intptr_t>(text)}, text ? text : ""});
  }
  static int32_t DH_STDCALL OnMetadata(void* context, const char* text, int32_t length, uint32_t timeLow,
                                       uint32_t timeHigh, int32_t zero, int32_t kind, void* user) {
    // The text is cut by length, so it needs no terminating zero. The last value ORs both time
    // halves, which shows whether a time was set, not which one: low 5 and high 2 give 7.
    return static_cast<HostRecorder*>(user)->add(
        {"metadata", context, {length, zero, kind, intptr_t(timeLow | timeHigh)}, std::string(text, length)});
  }

  int32_t add(Event event) {
    // Locks a non-recursive mutex, so a caller must not already hold it.
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(std::move(event));
    return 1;
  }

  // Registers every callback on a plugin camera object with this recorder as user and context as
  // context.
  template <class Camera>
  void registerOn(Camera& camera, void* context) {
    // The camera receives this object's raw address, so the recorder must neither move nor be
    // destroyed while callbacks can still come.
    camera.SetVideoClbk(&OnVideo, this, context);
    camera.SetAudioClbk(&OnAudio, this, context);
    camera.SetAlarmClbk(&OnAlarm, &OnAlarmState, this, context);
    camera.SetAuxClbk(&OnAux, &OnAuxState, this, context);
    camera.SetDomeDataClbk(&OnDome, this, context);
    camera.SetConfigChangedClbk(&OnConfig, this, context);
    camera.SetMetaDataClbk(&OnMetadata, this, context);
  }
};
