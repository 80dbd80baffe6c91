#pragma once

#include <node_api.h>

#include <memory>

#include "binding/addon_error.h"
#include "common/mutex.h"
#include "common/result.h"

namespace dirtally::binding {

// Whether a JavaScript environment may still be handed work. The host frees an environment's
// thread-safe functions when it tears the environment down (a Worker terminated with calls in
// flight), so a pool thread must not touch a call's thread-safe function after that. The record is
// marked dead by an environment cleanup hook, which runs before any of them is freed; a hand-off
// runs under the same lock, so it either completes before the teardown or does not happen. Shared
// by the environment's JavaScript thread and the workers running its calls, through its lock.
class EnvLiveness {
 public:
  // Runs `hand_off` if the environment is alive, holding the lock; returns whether it ran.
  template <class F>
  bool run_if_alive(F&& hand_off) EXCLUDES(mutex_) {
    const MutexLock guard(mutex_);
    if (!alive_) return false;
    hand_off();
    return true;
  }

  // Whether the environment is still alive; a scan that finds it gone stops early.
  bool alive() EXCLUDES(mutex_) {
    const MutexLock guard(mutex_);
    return alive_;
  }

  void mark_dead() noexcept EXCLUDES(mutex_) {
    const MutexLock guard(mutex_);
    alive_ = false;
  }

 private:
  Mutex mutex_;
  bool alive_ GUARDED_BY(mutex_) = true;
};

// Creates the environment's record and the cleanup hook that marks it dead. Once per module
// initialisation, on the environment's JavaScript thread.
Result<std::shared_ptr<EnvLiveness>, AddonError> install_env_liveness(napi_env env);

// The record of the calling environment.
Result<std::shared_ptr<EnvLiveness>, AddonError> env_liveness(napi_env env);

}  // namespace dirtally::binding
