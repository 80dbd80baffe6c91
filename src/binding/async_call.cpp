#include "binding/async_call.h"

#include <memory>
#include <string>
#include <utility>

#include "binding/status_checks.h"
#include "common/standard_error.h"

namespace dirtally::binding {
namespace {

constexpr char kOutOfMemoryCode[] = "GenericFailure";
constexpr std::string_view kUnresumedMessage =
    "Out of memory: a stopped stream's producer could not be resumed";
constexpr std::string_view kUnreturnedPromiseMessage =
    "Failed to free the Promise of a call that could not start";
constexpr std::string_view kUndeletedConsumerMessage =
    "Failed to delete the consumer reference of a stream";
constexpr std::string_view kUnhookedConsumerMessage =
    "Failed to remove the cleanup hook of a stream's consumer";

// A failed rejection is not reported: there is nowhere left to report it.
void reject(napi_env env, napi_deferred deferred, napi_value reason) noexcept {
  if (napi_reject_deferred(env, deferred, reason) == napi_ok) note_settled(deferred);
}

using SharedStream = std::shared_ptr<StreamState>;

void drop_stream(napi_env /*env*/, void* data, void* /*hint*/) noexcept {
  delete static_cast<SharedStream*>(data);
}

// acknowledge(more): the consumer is done with the oldest batch it was given; `more` false stops
// the stream. A parked producer resumes from here, on the JavaScript thread.
Result<napi_value, AddonError> acknowledge_batch(napi_env env, napi_callback_info info) {
  size_t argc = 1;
  napi_value argv[1] = {nullptr};
  void* data = nullptr;
  RETURN_IF_FAILED(napi_get_cb_info(env, info, &argc, argv, nullptr, &data),
                   "Failed to initialize napi function call.");
  bool more = true;
  if (argc >= 1) {
    RETURN_IF_FAILED(napi_get_value_bool(env, argv[0], &more), "acknowledge takes a boolean");
  }
  BatchWindow& window = (*static_cast<SharedStream*>(data))->window;
  UniqueFunction<void()> resume = more ? window.release() : window.stop();
  if (resume) resume();
  return napi_value{nullptr};
}

constexpr char kAcknowledgeOutOfMemory[] = "acknowledge failed: out of memory";

void delete_consumer(napi_env env, StreamState& stream) noexcept {
  if (stream.consumer == nullptr) return;
  if (napi_delete_reference(env, std::exchange(stream.consumer, nullptr)) != napi_ok) {
    log_standard_error_line(kUndeletedConsumerMessage);
  }
}

}  // namespace

// The argument of a streaming call's cleanup hook. Its share of the stream keeps the state the
// hook reads alive after every other owner let go (a settlement dropped at teardown, a finalised
// acknowledge function).
struct ConsumerRelease {
  napi_env env;
  SharedStream stream;
};

namespace {

// The environment is torn down before the call settled: no settlement will delete the consumer.
// The host takes the hook off its list before it runs it.
void release_at_teardown(void* argument) noexcept {
  const std::unique_ptr<ConsumerRelease> release(static_cast<ConsumerRelease*>(argument));
  StreamState& stream = *release->stream;
  stream.release = nullptr;
  static_cast<void>(stream.window.stop());
  delete_consumer(release->env, stream);
}

}  // namespace

AddonError no_runtime_error() {
  log_standard_error_line(kNoRuntimeMessage);
  return AddonError(ErrorStatus::GenericFailure, kNoRuntimeMessage);
}

void conclude(napi_env env, napi_deferred deferred, Result<napi_value, AddonError> value) {
  if (value.ok()) {
    const napi_status resolved = napi_resolve_deferred(env, deferred, value.value());
    if (resolved == napi_ok) {
      note_settled(deferred);
      return;
    }
    value = AddonError::failed_call(resolved, "Resolve deferred value failed");
  }
  reject(env, deferred, std::move(value).take_error().to_js_value(env));
}

// The same Error a call that runs out of memory at its start throws, made by the host alone. The
// statuses are not examined, as for any rejection.
void reject_out_of_memory(napi_env env, napi_deferred deferred,
                          const char* out_of_memory) noexcept {
  napi_value code = nullptr;
  napi_value message = nullptr;
  napi_value error = nullptr;
  napi_create_string_utf8(env, kOutOfMemoryCode, NAPI_AUTO_LENGTH, &code);
  napi_create_string_utf8(env, out_of_memory, NAPI_AUTO_LENGTH, &message);
  napi_create_error(env, code, message, &error);
  reject(env, deferred, error);
}

void end_stream(napi_env env, StreamState& stream) noexcept {
  static_cast<void>(stream.window.stop());
  delete_consumer(env, stream);
  if (stream.release == nullptr) return;
  // A hook the host keeps runs at teardown, finds no consumer and frees its argument itself.
  if (napi_remove_env_cleanup_hook(env, release_at_teardown, stream.release) != napi_ok) {
    log_standard_error_line(kUnhookedConsumerMessage);
    return;
  }
  delete std::exchange(stream.release, nullptr);
}

void hand_batch_to_consumer(napi_env env, StreamState& stream,
                            Result<napi_value, AddonError> value) {
  napi_value consumer = nullptr;
  napi_value undefined = nullptr;
  bool called = value.ok() && stream.consumer != nullptr &&
                napi_get_reference_value(env, stream.consumer, &consumer) == napi_ok &&
                napi_get_undefined(env, &undefined) == napi_ok;
  if (called) {
    napi_value batch = value.value();
    called = napi_call_function(env, undefined, consumer, 1, &batch, nullptr) == napi_ok;
  }
  // The producer wakes, finds the stream stopped and settles the call.
  if (!called) {
    UniqueFunction<void()> resume = stream.window.stop();
    if (resume) resume();
  }
}

void stop_stream_out_of_memory(StreamState& stream) noexcept {
  UniqueFunction<void()> resume = stream.window.stop();
  try {
    if (resume) resume();
  } catch (...) {
    // The producer stays parked: nothing is left to settle its call with.
    log_standard_error_line(kUnresumedMessage);
  }
}

Result<StartingCall, AddonError> StartingCall::begin(napi_env env, const char* out_of_memory) {
  ASSIGN_OR_RETURN(port, CompletionPort::of(env));
  napi_deferred deferred = nullptr;
  napi_value promise = nullptr;
  RETURN_IF_FAILED(napi_create_promise(env, &deferred, &promise), "Failed to create the Promise");
  return StartingCall(env, std::move(port), deferred, promise, out_of_memory);
}

Result<StartingCall, AddonError> StartingCall::begin_stream(napi_env env, const char* out_of_memory,
                                                            napi_value consumer,
                                                            std::size_t window_size) {
  ASSIGN_OR_RETURN(call, begin(env, out_of_memory));
  call.stream_ = std::make_shared<StreamState>(window_size);
  auto release = std::make_unique<ConsumerRelease>(ConsumerRelease{env, call.stream_});
  // Any return from here abandons the call, which deletes the reference.
  RETURN_IF_FAILED(napi_create_reference(env, consumer, 1, &call.stream_->consumer),
                   "Failed to reference the consumer");
  RETURN_IF_FAILED(napi_add_env_cleanup_hook(env, release_at_teardown, release.get()),
                   "Failed to tie the consumer to the environment's teardown");
  call.stream_->release = release.release();
  return call;
}

void StartingCall::abandon() noexcept {
  if (deferred_ == nullptr) return;
  if (stream_) end_stream(env_, *stream_);
  napi_value undefined = nullptr;
  napi_status status = napi_get_undefined(env_, &undefined);
  if (status == napi_ok) status = napi_resolve_deferred(env_, deferred_, undefined);
  if (status != napi_ok) log_standard_error_line(kUnreturnedPromiseMessage);
  deferred_ = nullptr;
}

napi_value StartingCall::launch() noexcept {
  port_->call_started(env_);
  note_in_flight(std::exchange(deferred_, nullptr));
  return promise_;
}

Result<napi_value, AddonError> StartingCall::make_acknowledge() {
  auto holder = std::make_unique<SharedStream>(stream_);
  napi_value acknowledge = nullptr;
  RETURN_IF_FAILED(napi_create_function(env_, "acknowledge", NAPI_AUTO_LENGTH,
                                        native_edge<acknowledge_batch, kAcknowledgeOutOfMemory>,
                                        holder.get(), &acknowledge),
                   "Failed to create the acknowledge function");
  RETURN_IF_FAILED(
      napi_add_finalizer(env_, acknowledge, holder.get(), drop_stream, nullptr, nullptr),
      "Failed to tie the stream to its acknowledge function");
  static_cast<void>(holder.release());
  return acknowledge;
}

Result<napi_value, AddonError> make_function(napi_env env, const char* name, napi_callback callback,
                                             const char* failure_reason) {
  napi_value function = nullptr;
  RETURN_IF_FAILED(napi_create_function(env, name, NAPI_AUTO_LENGTH, callback, nullptr, &function),
                   failure_reason);
  return function;
}

}  // namespace dirtally::binding
