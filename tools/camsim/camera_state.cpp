/*
 * Holds the simulated camera's alarm, input, presets, view positions and parameters behind one
 * mutex, and its counters in atomics. The alarm and input setters store the value under the lock,
 * release it and then call bumpGeneration(), which raises the generation and runs the listener.
 * Setting a value that is already there does neither. Presets, positions and parameters change
 * without a bump. Getters return copies, so callers hold no reference into the maps.
 */
#include "camsim/camera_state.h"

namespace camsim {

void CameraState::setAlarm(bool on) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (alarm_ == on) return;
        alarm_ = on;
    }
    // Must stay outside the block above, because bumpGeneration() locks the same non-recursive
    // mutex. The value is stored first, so a listener that reads the alarm sees this change or a
    // later one.
    bumpGeneration();
}

bool CameraState::alarm() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return alarm_;
}

void CameraState::setInput(bool high) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (input_ == high) return;
        input_ = high;
    }
    bumpGeneration();
}

bool CameraState::input() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return input_;
}

void CameraState::setInputAvailable(bool available) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (inputAvailable_ == available) return;
        inputAvailable_ = available;
    }
    bumpGeneration();
}

bool CameraState::inputAvailable() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return inputAvailable_;
}

std::uint64_t CameraState::eventGeneration() const { return generation_.load(); }

void CameraState::bumpGeneration() {
    // The listener is copied under the lock and called after its release, so it may call back into
    // this object without a deadlock. It runs on the thread that made the change.
    std::function<void()> listener;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        generation_.fetch_add(1);
        listener = listener_;
    }
    if (listener) listener();
}

void CameraState::setPreset(int camera, int number, Preset preset) {
    std::lock_guard<std::mutex> lock(mutex_);
    presets_[{camera, number}] = preset;
}

bool CameraState::removePreset(int camera, int number) {
    std::lock_guard<std::mutex> lock(mutex_);
    return presets_.erase({camera, number}) != 0;
}

std::optional<Preset> CameraState::preset(int camera, int number) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = presets_.find({camera, number});
    if (it == presets_.end()) return std::nullopt;
    return it->second;
}

std::map<std::pair<int, int>, Preset> CameraState::presets() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return presets_;
}

void CameraState::viewPreset(int camera, int number) {
    std::lock_guard<std::mutex> lock(mutex_);
    viewed_[camera] = number;
    auto it = presets_.find({camera, number});
    if (it != presets_.end() && it->second.used) {
        // The move count belongs to the view, not to the preset: a view with 5 moves sent to a
        // preset at pan 10 ends at pan 10, still with 5 moves.
        unsigned moves = ptz_[camera].moves;
        ptz_[camera] = it->second.position;
        ptz_[camera].moves = moves;
    }
}

std::optional<int> CameraState::lastViewedPreset(int camera) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = viewed_.find(camera);
    if (it == viewed_.end()) return std::nullopt;
    return it->second;
}

void CameraState::movePtz(int camera, double pan, double tilt, double zoom) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The first move of a camera creates its entry at zero; ptz() uses find() instead, so reading
    // adds nothing.
    PtzPosition& p = ptz_[camera];
    p.pan += pan;
    p.tilt += tilt;
    p.zoom += zoom;
    ++p.moves;
}

PtzPosition CameraState::ptz(int camera) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = ptz_.find(camera);
    return it == ptz_.end() ? PtzPosition{} : it->second;
}

void CameraState::setParam(const std::string& name, const std::string& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    params_[name] = value;
}

std::optional<std::string> CameraState::param(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = params_.find(name);
    if (it == params_.end()) return std::nullopt;
    return it->second;
}

// Does not wait for a call in progress: a bump that has already copied the old listener may still
// run it afterwards, so what it captures must outlive that call.
void CameraState::setEventListener(std::function<void()> listener) {
    std::lock_guard<std::mutex> lock(mutex_);
    listener_ = std::move(listener);
}

Stats CameraState::stats() const {
    // Each counter is read on its own, so while streams run the figures may come from slightly
    // different moments.
    Stats s;
    s.framesSent = framesSent_.load();
    s.frameBytesSent = frameBytesSent_.load();
    s.snapshotsSent = snapshotsSent_.load();
    s.motionPushes = motionPushes_.load();
    s.connections = connections_.load();
    s.openStreams = openStreams_.load();
    return s;
}

void CameraState::countFrame(std::uint64_t jpegBytes) {
    framesSent_.fetch_add(1, std::memory_order_relaxed);
    frameBytesSent_.fetch_add(jpegBytes, std::memory_order_relaxed);
}
// fetch_add returns the value before the increase, so two threads cannot get the same number.
std::uint64_t CameraState::nextSnapshot() { return snapshotsSent_.fetch_add(1); }
void CameraState::countMotionPush() { motionPushes_.fetch_add(1, std::memory_order_relaxed); }
void CameraState::countConnection() { connections_.fetch_add(1, std::memory_order_relaxed); }
void CameraState::streamOpened() { openStreams_.fetch_add(1); }
void CameraState::streamClosed() { openStreams_.fetch_sub(1); }

}  // namespace camsim
