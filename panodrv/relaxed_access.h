#pragma once
// Plain setting fields that a delivering thread reads while a host thread may write them (a
// stream's codec and size). Relaxed atomic accesses keep those reads defined without a lock; the
// fields stay plain for everything else.
namespace panodrv {

template <class T>
inline T relaxedLoad(const T& field) {
  return __atomic_load_n(&field, __ATOMIC_RELAXED);
}

template <class T>
inline void relaxedStore(T& field, T value) {
  __atomic_store_n(&field, value, __ATOMIC_RELAXED);
}

}  // namespace panodrv
