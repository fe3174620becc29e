#pragma once
// Host callback registrations of a camera. A registration is written by a host thread and read by
// every delivering thread (protocol objects, the polling thread) for each frame or event, so it is
// published through a sequence counter: readers take no lock, never allocate, and always see the
// values of one registration together, never the function of a new one with the context of an old.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <type_traits>

namespace panodrv {

template <class T>
class Published {
  static_assert(std::is_trivially_copyable_v<T>, "published values are copied word by word");
  static constexpr size_t kWords = (sizeof(T) + sizeof(uintptr_t) - 1) / sizeof(uintptr_t);

 public:
  Published() { store(T{}); }
  Published(const Published&) = delete;
  Published& operator=(const Published&) = delete;

  T load() const noexcept {
    uintptr_t words[kWords];
    for (;;) {
      const uint32_t before = sequence_.load(std::memory_order_acquire);
      if (before & 1u) {  // a writer is between its two steps: let it finish
        std::this_thread::yield();
        continue;
      }
      for (size_t i = 0; i < kWords; ++i) words[i] = words_[i].load(std::memory_order_relaxed);
      std::atomic_thread_fence(std::memory_order_acquire);
      if (sequence_.load(std::memory_order_relaxed) == before) break;
    }
    T value;
    std::memcpy(&value, words, sizeof(T));
    return value;
  }

  void store(const T& value) {
    uintptr_t words[kWords] = {};
    std::memcpy(words, &value, sizeof(T));
    // Only writers serialise among themselves; readers never wait for this lock.
    std::lock_guard<std::mutex> lock(writer_);
    const uint32_t sequence = sequence_.load(std::memory_order_relaxed);
    sequence_.store(sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    for (size_t i = 0; i < kWords; ++i) words_[i].store(words[i], std::memory_order_relaxed);
    sequence_.store(sequence + 2, std::memory_order_release);
  }

 private:
  std::atomic<uint32_t> sequence_{0};
  std::atomic<uintptr_t> words_[kWords];
  std::mutex writer_;
};

// (function, user value, context): the function is called with the context first, the user last.
template <class Fn>
struct Registration {
  Fn fn = nullptr;
  void* user = nullptr;
  void* context = nullptr;
};

// (description function, state function, user value, context): alarm and aux registrations.
template <class DescriptionFn, class StateFn>
struct DualRegistration {
  DescriptionFn descriptionFn = nullptr;
  StateFn stateFn = nullptr;
  void* user = nullptr;
  void* context = nullptr;
};

}  // namespace panodrv
