#pragma once

#include <new>
#include <utility>

namespace dirtally {

// A process-wide object whose destructor never runs: worker threads may still use it while the
// process exits, after static destructors have started. It adds no locking: what it holds guards
// itself.
template <class T>
class NeverDestroyed {
 public:
  template <class... Args>
  explicit NeverDestroyed(Args&&... args) {
    new (storage_) T(std::forward<Args>(args)...);
  }
  NeverDestroyed(const NeverDestroyed&) = delete;
  NeverDestroyed& operator=(const NeverDestroyed&) = delete;

  T& get() noexcept { return *std::launder(reinterpret_cast<T*>(storage_)); }

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace dirtally
