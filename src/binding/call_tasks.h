#pragma once

#include <node_api.h>

#include <cstddef>
#include <memory>
#include <string>

#include "binding/env_liveness.h"
#include "common/unique_function.h"
#include "pool/join_handle.h"

namespace dirtally::binding {

// The max_queue_size of every call's thread-safe function: no limit. A worker calls
// napi_call_threadsafe_function in blocking mode while it holds the environment's liveness lock,
// which the environment's teardown takes on the JavaScript thread, the only thread that drains the
// queue. Only because the queue is unbounded does that call never wait, so the two never deadlock.
inline constexpr std::size_t kUnboundedQueue = 0;

// What both tasks of one call share: the environment's liveness and the call's thread-safe function
// (a plain handle; it is released once, by the settling callback). Each task holds its own copy;
// the liveness record it points to is shared and locked.
struct CallHandOff {
  std::shared_ptr<EnvLiveness> liveness;
  napi_threadsafe_function settler;
};

// Computes the folder size of `path` and hands the outcome to the JavaScript thread. Made on the
// JavaScript thread, it holds a handle on the working directory of that moment for a relative
// path, which the walk looks up from.
UniqueFunction<void()> make_computing_task(std::string path, CallHandOff hand_off);

// Waits for the computing task's end; if it ended by an uncaught fault, hands over a rejection with
// the fault's constant text, or "Panic in async function" for any other payload.
UniqueFunction<void()> make_fault_watcher(pool::JoinHandle computing, CallHandOff hand_off);

}  // namespace dirtally::binding
