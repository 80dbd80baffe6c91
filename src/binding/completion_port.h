#pragma once

#include <node_api.h>

#include <atomic>
#include <cstddef>
#include <memory>

#include "binding/addon_error.h"
#include "common/result.h"

namespace dirtally::binding {

// The max_queue_size of the port's thread-safe function: no limit. A worker calls
// napi_call_threadsafe_function in blocking mode while it is counted as posting, which the
// environment's teardown waits out on the JavaScript thread, the only thread that drains the
// queue. Only because the queue is unbounded does that call never wait, so the two never deadlock.
inline constexpr std::size_t kUnboundedQueue = 0;

// What a worker hands to the JavaScript thread: a settlement or a batch of one call. Owned by one
// thread at a time (the worker that made it, the port's list, the JavaScript thread that runs it).
// Its destructor touches no Node-API, so a message dropped by a worker or at teardown is freed
// anywhere.
class PortMessage {
 public:
  PortMessage() = default;
  PortMessage(const PortMessage&) = delete;
  PortMessage& operator=(const PortMessage&) = delete;
  virtual ~PortMessage() = default;

  // On the JavaScript thread of a live environment, inside a handle scope of its own. Returns
  // whether the message settled its call, which is then no longer in flight.
  virtual bool deliver(napi_env env) noexcept = 0;

 private:
  friend class CompletionPort;
  PortMessage* next_ = nullptr;
};

// One per environment: whether it may still be handed work, the messages its calls' workers have
// handed over, and the one thread-safe function that wakes its JavaScript thread for all of them.
// A worker pushes onto a lock-free list and calls the thread-safe function only when the list was
// empty, so many completions cost one wake-up and no lock; the JavaScript thread then takes every
// message queued by then and runs them in the order they came.
// The host frees the thread-safe function when it tears the environment down (a Worker terminated
// with calls in flight). The port is marked dead by an environment cleanup hook, which runs before
// that and then waits until no worker is between its check of the mark and the end of its
// hand-over (`posting_`), so a hand-over either completes before the teardown or does not happen.
// Shared by the environment's JavaScript thread and the workers of its calls (shared_ptr), through
// its atomics; the count of calls in flight is the JavaScript thread's alone.
class CompletionPort {
 public:
  // Queues `message` while the environment is alive; drops it (returning false) once it is dead.
  bool post(std::unique_ptr<PortMessage> message) noexcept;

  // Whether the environment is still alive; a scan that finds it gone stops early.
  bool alive() const noexcept { return alive_.load(); }

  // JavaScript thread: a call is in flight, or has settled. The thread-safe function keeps the
  // event loop alive exactly while some call is in flight, so an idle process exits.
  void call_started(napi_env env) noexcept;
  void call_ended(napi_env env) noexcept;

  // Creates the environment's port, its thread-safe function and the cleanup hook that marks it
  // dead; once per module initialisation, on the environment's JavaScript thread.
  static Result<std::shared_ptr<CompletionPort>, AddonError> install(napi_env env);

  // The port of the calling environment.
  static Result<std::shared_ptr<CompletionPort>, AddonError> of(napi_env env);

 private:
  static void drain(napi_env env, napi_value js_callback, void* context, void* data) noexcept;
  static void close_at_cleanup(void* argument) noexcept;
  // Every message queued by now, the oldest first.
  PortMessage* take_all() noexcept;
  void close() noexcept;

  // Sequentially consistent, both: a worker raises posting_ before it reads alive_, the teardown
  // clears alive_ before it reads posting_, so one of them always sees the other.
  std::atomic<bool> alive_{true};
  std::atomic<std::size_t> posting_{0};
  std::atomic<PortMessage*> newest_{nullptr};  // the list, newest first, linked by next_
  // Written once by install, before any call can use the port.
  napi_threadsafe_function waker_ = nullptr;
  std::size_t calls_in_flight_ = 0;  // JavaScript thread only
};

}  // namespace dirtally::binding
