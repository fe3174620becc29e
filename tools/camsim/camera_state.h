#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace camsim {

// Position of one virtual camera view, moved by relative PTZ requests.
struct PtzPosition {
    double pan = 0.0;
    double tilt = 0.0;
    double zoom = 0.0;
    unsigned moves = 0;  // relative-move requests received
};

struct Preset {
    bool used = true;
    PtzPosition position;
};

// Counters of what the simulator has sent.
struct Stats {
    std::uint64_t framesSent = 0;      // MJPEG parts written completely
    std::uint64_t frameBytesSent = 0;  // JPEG bytes within those parts
    std::uint64_t snapshotsSent = 0;   // snapshots answered
    std::uint64_t motionPushes = 0;    // motion-state texts written
    std::uint64_t connections = 0;     // connections accepted
    std::uint64_t openStreams = 0;     // MJPEG streams open now
};

// The camera's settable state, shared by the server threads, the personality and the test or CLI that
// drives it. Every operation is thread-safe.
class CameraState {
public:
    // Motion alarm pushed on io/motiondata.cgi. A change wakes every open motion push at once.
    void setAlarm(bool on);
    bool alarm() const;
    // Physical input 0 (an Evolution camera's "io/input.cgi"): high or low, or no I/O data at all. A change
    // answers a held input request at once.
    void setInput(bool high);
    bool input() const;
    void setInputAvailable(bool available);
    bool inputAvailable() const;
    // Bumped by every state change that a push stream reports.
    std::uint64_t eventGeneration() const;

    // Presets keyed by (camera number, preset number as sent on the wire).
    void setPreset(int camera, int number, Preset preset);
    bool removePreset(int camera, int number);
    std::optional<Preset> preset(int camera, int number) const;
    std::map<std::pair<int, int>, Preset> presets() const;
    // Moves the view to a preset; unknown presets leave the position alone but are still remembered.
    void viewPreset(int camera, int number);
    std::optional<int> lastViewedPreset(int camera) const;

    void movePtz(int camera, double pan, double tilt, double zoom);
    PtzPosition ptz(int camera) const;

    // Parameters written with setparam.cgi.
    void setParam(const std::string& name, const std::string& value);
    std::optional<std::string> param(const std::string& name) const;

    // Called (outside the lock) after every event-generation bump; the server uses it to wake pushes.
    void setEventListener(std::function<void()> listener);

    Stats stats() const;
    void countFrame(std::uint64_t jpegBytes);
    // Numbers the snapshots served (0, 1, ...) and counts them.
    std::uint64_t nextSnapshot();
    void countMotionPush();
    void countConnection();
    void streamOpened();
    void streamClosed();

private:
    void bumpGeneration();

    mutable std::mutex mutex_;
    bool alarm_ = false;
    bool input_ = false;
    bool inputAvailable_ = true;
    std::map<std::pair<int, int>, Preset> presets_;
    std::map<int, int> viewed_;
    std::map<int, PtzPosition> ptz_;
    std::map<std::string, std::string> params_;
    std::function<void()> listener_;

    std::atomic<std::uint64_t> generation_{0};
    std::atomic<std::uint64_t> framesSent_{0};
    std::atomic<std::uint64_t> frameBytesSent_{0};
    std::atomic<std::uint64_t> snapshotsSent_{0};
    std::atomic<std::uint64_t> motionPushes_{0};
    std::atomic<std::uint64_t> connections_{0};
    std::atomic<std::uint64_t> openStreams_{0};
};

}  // namespace camsim
