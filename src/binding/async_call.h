#pragma once

// The one life of an asynchronous call, for every export that returns a Promise:
//
//   JavaScript thread   StartingCall::begin (or begin_stream) makes the Promise. The export then
//                       starts its work on the pool, giving each task a copy of settler(), and
//                       returns launch(): the Promise, the call now in flight (which keeps the
//                       event loop alive). A StartingCall dropped before launch (an error, no
//                       runtime, memory running out) concludes its deferred at once, so a call that
//                       never started leaves nothing behind.
//   a worker            settler.settle<Outcome, ToJs>(outcome), once per call: the outcome goes to
//                       the environment's CompletionPort, under its liveness rule (dropped if the
//                       environment has gone), the only Node-API use off the JavaScript thread.
//   JavaScript thread   the port runs the settlement: ToJs(env, outcome) resolves the Promise with
//                       its value or rejects it with its error; the call is no longer in flight.
//
// A streaming call (begin_stream, with a JavaScript consumer function) also hands batches over
// before its one settlement. The producer takes a slot of the call's BatchWindow before each batch
// (parking a resumption when none is free), then deliver<Batch, ToJs>(batch) has the consumer
// called on the JavaScript thread with ToJs(env, batch). The consumer acknowledges each batch by
// calling the `acknowledge` function that make_acknowledge returns: acknowledge(true) frees its
// slot (and runs a parked resumption), acknowledge(false) stops the stream (the producer finds
// window().stopped() and settles). A consumer that throws stops the stream and its exception is
// uncaught, as an event listener's is.
//
// A call whose worker must settle it even when memory has run out reserves its settlement on the
// JavaScript thread instead (ReservedSettlement): the worker then only fills it in and hands it
// over.
//
// Errors are AddonError values; the only exception is memory running out, which unwinds to the
// noexcept edge of the native callback (native_edge) or of the settlement, and is caught there.

#include <node_api.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "binding/addon_error.h"
#include "binding/batch_window.h"
#include "binding/completion_port.h"
#include "binding/export_registry.h"
#include "binding/unsettled_promises.h"
#include "common/result.h"

namespace dirtally::binding {

// What a call that finds no runtime to spawn on (its creation failed when the add-on was loaded)
// throws and writes to standard error.
inline constexpr char kNoRuntimeMessage[] = "Background runtime cannot be accessed for spawning";

// Writes kNoRuntimeMessage to standard error and returns it as the call's error.
AddonError no_runtime_error();

template <class Outcome>
using OutcomeToJs = Result<napi_value, AddonError> (*)(napi_env env, Outcome& outcome);

struct ConsumerRelease;

// What a streaming call's workers and its JavaScript side share: the window, and the consumer
// (a reference, touched on the JavaScript thread only). The host deletes no reference it handed
// out, not even when it tears the environment down, so the call deletes its consumer exactly
// once: when it settles or is abandoned (end_stream), or else, when its settlement can no longer
// come (the environment torn down while the stream runs or before it settled), in the cleanup
// hook that `release` stands for, registered for as long as the reference lives.
struct StreamState {
  explicit StreamState(std::size_t window_size) noexcept : window(window_size) {}
  BatchWindow window;
  napi_ref consumer = nullptr;         // JavaScript thread only
  ConsumerRelease* release = nullptr;  // JavaScript thread only
};

// Resolves `deferred` with `value`, or rejects it with the error (the settlement's edge catches
// memory running out and rejects with reject_out_of_memory instead). JavaScript thread only.
void conclude(napi_env env, napi_deferred deferred, Result<napi_value, AddonError> value);
void reject_out_of_memory(napi_env env, napi_deferred deferred, const char* out_of_memory) noexcept;
// Deletes a streaming call's consumer reference (and its cleanup hook) and stops its window, at
// its settlement. The caller holds the stream: the hook's share of it may be the last but one.
void end_stream(napi_env env, StreamState& stream) noexcept;
// Calls the consumer with a batch's value, or stops the stream if the value could not be made or
// the consumer threw. A parked producer's resumption may throw (memory running out).
void hand_batch_to_consumer(napi_env env, StreamState& stream,
                            Result<napi_value, AddonError> value);
// Stops the stream when memory ran out while a batch was handed over; a parked producer is woken
// if that can still be done.
void stop_stream_out_of_memory(StreamState& stream) noexcept;

// The worker side of one call: copied into each of its tasks, used to settle it once. Plain data:
// the deferred is only carried, never touched off the JavaScript thread.
class CallSettler {
 public:
  CallSettler(std::shared_ptr<CompletionPort> port, napi_deferred deferred,
              const char* out_of_memory, std::shared_ptr<StreamState> stream) noexcept
      : port_(std::move(port)),
        deferred_(deferred),
        out_of_memory_(out_of_memory),
        stream_(std::move(stream)) {}

  // Hands the outcome over; false if the environment has gone (nothing will settle the call).
  // Allocates, so it may throw std::bad_alloc.
  template <class Outcome, OutcomeToJs<Outcome> ToJs>
  bool settle(Outcome outcome) const {
    return port_->post(std::make_unique<Settlement<Outcome, ToJs>>(*this, std::move(outcome)));
  }

  // Streaming calls only: hands a batch over, once the producer holds a slot of window().
  template <class Batch, OutcomeToJs<Batch> ToJs>
  bool deliver(Batch batch) const {
    return port_->post(std::make_unique<Delivery<Batch, ToJs>>(stream_, std::move(batch)));
  }
  [[nodiscard]] BatchWindow& window() const noexcept { return stream_->window; }

  // Whether the environment may still be handed work; a long task that finds it gone stops early.
  [[nodiscard]] bool environment_alive() const { return port_->alive(); }

 private:
  template <class Outcome, OutcomeToJs<Outcome> ToJs>
  class Settlement final : public PortMessage {
   public:
    Settlement(const CallSettler& call, Outcome outcome)
        : deferred_(call.deferred_),
          out_of_memory_(call.out_of_memory_),
          stream_(call.stream_),
          outcome_(std::move(outcome)) {}
    bool deliver(napi_env env) noexcept override {
      if (stream_) end_stream(env, *stream_);
      try {
        conclude(env, deferred_, ToJs(env, outcome_));
      } catch (...) {
        reject_out_of_memory(env, deferred_, out_of_memory_);
      }
      return true;
    }

   private:
    napi_deferred deferred_;
    const char* out_of_memory_;
    std::shared_ptr<StreamState> stream_;
    Outcome outcome_;
  };

  template <class Batch, OutcomeToJs<Batch> ToJs>
  class Delivery final : public PortMessage {
   public:
    Delivery(std::shared_ptr<StreamState> stream, Batch batch)
        : stream_(std::move(stream)), batch_(std::move(batch)) {}
    bool deliver(napi_env env) noexcept override {
      try {
        hand_batch_to_consumer(env, *stream_, ToJs(env, batch_));
      } catch (...) {
        stop_stream_out_of_memory(*stream_);
      }
      return false;
    }

   private:
    std::shared_ptr<StreamState> stream_;
    Batch batch_;
  };

  template <class Outcome, OutcomeToJs<Outcome> ToJs>
  friend class ReservedSettlement;

  std::shared_ptr<CompletionPort> port_;
  napi_deferred deferred_;
  const char* out_of_memory_;
  std::shared_ptr<StreamState> stream_;
};

// A call's settlement allocated ahead, on the JavaScript thread, so that settling it allocates
// nothing on a worker: the first settle (or settle_out_of_memory) takes the reserved message, fills
// it in and hands it over; any later one finds it taken and does nothing. A message never handed
// over is freed with the reservation. Shared by the call's tasks (shared_ptr, made on the
// JavaScript thread) through its atomic.
template <class Outcome, OutcomeToJs<Outcome> ToJs>
class ReservedSettlement {
 public:
  // JavaScript thread. Allocates.
  explicit ReservedSettlement(const CallSettler& call)
      : port_(call.port_), message_(new Message(call)) {}
  ReservedSettlement(const ReservedSettlement&) = delete;
  ReservedSettlement& operator=(const ReservedSettlement&) = delete;
  ~ReservedSettlement() { delete message_.load(); }

  // Hands `outcome` over; false if the call was settled already or the environment has gone.
  bool settle(Outcome outcome) noexcept {
    static_assert(std::is_nothrow_move_constructible_v<Outcome>);
    Message* message = message_.exchange(nullptr);
    if (message == nullptr) return false;
    message->outcome_.emplace(std::move(outcome));
    return port_->post(std::unique_ptr<PortMessage>(message));
  }
  // Rejects the call with its out-of-memory text (the one given to StartingCall::begin).
  bool settle_out_of_memory() noexcept {
    Message* message = message_.exchange(nullptr);
    if (message == nullptr) return false;
    return port_->post(std::unique_ptr<PortMessage>(message));
  }

 private:
  class Message final : public PortMessage {
   public:
    explicit Message(const CallSettler& call) noexcept
        : deferred_(call.deferred_), out_of_memory_(call.out_of_memory_), stream_(call.stream_) {}
    bool deliver(napi_env env) noexcept override {
      if (stream_) end_stream(env, *stream_);
      if (!outcome_) {
        reject_out_of_memory(env, deferred_, out_of_memory_);
        return true;
      }
      try {
        conclude(env, deferred_, ToJs(env, *outcome_));
      } catch (...) {
        reject_out_of_memory(env, deferred_, out_of_memory_);
      }
      return true;
    }

   private:
    friend class ReservedSettlement;
    napi_deferred deferred_;
    const char* out_of_memory_;
    std::shared_ptr<StreamState> stream_;
    std::optional<Outcome> outcome_;  // none: memory ran out before an outcome could be made
  };

  std::shared_ptr<CompletionPort> port_;
  std::atomic<Message*> message_;
};

// The JavaScript thread's side of a call being started: a local of the native callback.
class StartingCall {
 public:
  // `out_of_memory`: the rejection text when memory runs out while the call settles, a literal.
  static Result<StartingCall, AddonError> begin(napi_env env, const char* out_of_memory);
  // A streaming call: `consumer` is called with each batch; at most `window_size` batches are
  // delivered and not yet acknowledged.
  static Result<StartingCall, AddonError> begin_stream(napi_env env, const char* out_of_memory,
                                                       napi_value consumer,
                                                       std::size_t window_size);

  StartingCall(StartingCall&& other) noexcept
      : env_(other.env_),
        port_(std::move(other.port_)),
        deferred_(std::exchange(other.deferred_, nullptr)),
        promise_(other.promise_),
        out_of_memory_(other.out_of_memory_),
        stream_(std::move(other.stream_)) {}
  StartingCall& operator=(StartingCall&&) = delete;
  StartingCall(const StartingCall&) = delete;
  StartingCall& operator=(const StartingCall&) = delete;
  ~StartingCall() { abandon(); }

  [[nodiscard]] CallSettler settler() const {
    return CallSettler(port_, deferred_, out_of_memory_, stream_);
  }

  // The call is in flight from here: its work was started and will settle it. Returns the Promise.
  // Cannot fail, so nothing between a started task and the Promise handed out can abandon a
  // deferred that a settlement will still conclude.
  napi_value launch() noexcept;
  // A streaming call's `acknowledge(more)` function, for the consumer; made before the work
  // starts (it can fail), returned beside the Promise.
  Result<napi_value, AddonError> make_acknowledge();

 private:
  StartingCall(napi_env env, std::shared_ptr<CompletionPort> port, napi_deferred deferred,
               napi_value promise, const char* out_of_memory) noexcept
      : env_(env),
        port_(std::move(port)),
        deferred_(deferred),
        promise_(promise),
        out_of_memory_(out_of_memory) {}
  // Frees the deferred of a Promise that was never handed out, by resolving it: nobody can observe
  // it, and a rejection would count as unhandled. The error of the call is thrown only after this,
  // by native_edge, as the host refuses to settle while an exception is pending.
  void abandon() noexcept;

  napi_env env_;
  std::shared_ptr<CompletionPort> port_;
  napi_deferred deferred_;  // null once launched or abandoned
  napi_value promise_;
  const char* out_of_memory_;
  std::shared_ptr<StreamState> stream_;
};

// The noexcept edge of every native callback: the body's error is thrown into JavaScript, and
// memory running out throws an Error with code GenericFailure and the message `OutOfMemory`.
using NativeBody = Result<napi_value, AddonError> (*)(napi_env env, napi_callback_info info);

template <NativeBody Body, const char* OutOfMemory>
napi_value native_edge(napi_env env, napi_callback_info info) noexcept {
  try {
    auto result = Body(env, info);
    if (result.ok()) return result.value();
    std::move(result).take_error().throw_in_js(env);
  } catch (...) {
    napi_throw_error(env, "GenericFailure", OutOfMemory);
  }
  return nullptr;
}

// A JavaScript function named `name` (a literal) that runs `Callback`.
Result<napi_value, AddonError> make_function(napi_env env, const char* name, napi_callback callback,
                                             const char* failure_reason);

// The export `Name`: a function running `Body` (through native_edge, with `OutOfMemory`), made
// in each environment; `Failure` is the reason given when it cannot be made.
template <NativeBody Body, const char* OutOfMemory, const char* Failure, const char* Name>
ExportEntry native_export() noexcept {
  return ExportEntry{std::string_view(Name, std::char_traits<char>::length(Name) + 1),
                     [](napi_env env) {
                       return make_function(env, Name, native_edge<Body, OutOfMemory>, Failure);
                     }};
}

}  // namespace dirtally::binding
