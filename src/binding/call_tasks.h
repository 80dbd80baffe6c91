#pragma once

#include <node_api.h>

#include <memory>
#include <string>

#include "binding/env_liveness.h"
#include "common/unique_function.h"
#include "pool/join_handle.h"

namespace dirtally::binding {

// What both tasks of one call share: the environment's liveness and the call's thread-safe function
// (a plain handle; it is released once, by the settling callback).
struct CallHandOff {
  std::shared_ptr<EnvLiveness> liveness;
  napi_threadsafe_function settler;
};

// Computes the folder size of `path` and hands the outcome to the JavaScript thread.
UniqueFunction<void()> make_computing_task(std::string path, CallHandOff hand_off);

// Waits for the computing task's end; if it ended by an uncaught fault, hands over a rejection with
// the fault's constant text, or "Panic in async function" for any other payload.
UniqueFunction<void()> make_fault_watcher(pool::JoinHandle computing, CallHandOff hand_off);

}  // namespace dirtally::binding
