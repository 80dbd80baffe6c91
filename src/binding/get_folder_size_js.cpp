#include <optional>
#include <string>
#include <string_view>

#include "binding/addon_error.h"
#include "binding/call_tasks.h"
#include "binding/env_liveness.h"
#include "binding/export_registry.h"
#include "binding/settlement.h"
#include "binding/string_argument.h"
#include "binding/unsettled_promises.h"
#include "common/standard_error.h"
#include "pool/runtime_holder.h"

namespace dirtally::binding {
namespace {

constexpr std::string_view kNoRuntimeMessage = "Background runtime cannot be accessed for spawning";
constexpr std::string_view kUnreturnedPromiseMessage =
    "Failed to free the Promise of a call that could not start";
constexpr std::string_view kUnreleasedSettlerMessage =
    "Failed to release the thread-safe function of a call that could not start";
constexpr std::string_view kNoWatcherMessage =
    "Out of memory: a call goes on without its fault watcher";
constexpr std::string_view kResourceName = "napi_resolve_deferred";

napi_value fail(napi_env env, AddonError error) noexcept {
  std::move(error).throw_in_js(env);
  return nullptr;
}

napi_value fail_with_status(napi_env env, napi_status status, const char* reason) noexcept {
  return fail(env, AddonError::failed_call(status, reason));
}

// Frees the deferred of a Promise that is never handed out, by resolving it: nobody can observe it,
// and a rejection would count as unhandled. Runs before the call's error is thrown, because the
// host refuses to settle while an exception is pending.
void drop_unreturned_promise(napi_env env, napi_deferred deferred) noexcept {
  napi_value undefined = nullptr;
  napi_status status = napi_get_undefined(env, &undefined);
  if (status == napi_ok) status = napi_resolve_deferred(env, deferred, undefined);
  if (status != napi_ok) log_standard_error_line(kUnreturnedPromiseMessage);
}

napi_value start_call(napi_env env, napi_callback_info info) {
  size_t argc = 1;
  napi_value argv[1] = {nullptr};
  napi_value this_arg = nullptr;
  napi_status status = napi_get_cb_info(env, info, &argc, argv, &this_arg, nullptr);
  if (status != napi_ok) {
    return fail_with_status(env, status, "Failed to initialize napi function call.");
  }

  auto path = string_from_js_value(env, argv[0]);
  if (!path.ok()) return fail(env, std::move(path).take_error());

  auto liveness = env_liveness(env);
  if (!liveness.ok()) return fail(env, std::move(liveness).take_error());

  napi_deferred deferred = nullptr;
  napi_value promise = nullptr;
  status = napi_create_promise(env, &deferred, &promise);
  if (status != napi_ok) return fail_with_status(env, status, "Failed to create the Promise");

  napi_value resource_name = nullptr;
  status = napi_create_string_utf8(env, kResourceName.data(), kResourceName.size(), &resource_name);
  if (status != napi_ok) {
    drop_unreturned_promise(env, deferred);
    return fail_with_status(env, status, "Failed to create the async resource name");
  }

  // No queue limit: a worker that hands over a settlement holds the environment's liveness lock
  // across the blocking napi_call_threadsafe_function, and only an unbounded queue never makes it
  // wait there (a wait would block the environment's teardown, which takes that lock).
  napi_threadsafe_function settler = nullptr;
  status =
      napi_create_threadsafe_function(env, nullptr, nullptr, resource_name, kUnboundedQueue, 1,
                                      nullptr, nullptr, deferred, settle_pending_promise, &settler);
  if (status != napi_ok) {
    drop_unreturned_promise(env, deferred);
    return fail_with_status(env, status, "Failed to create the thread-safe function");
  }

  const CallHandOff hand_off{liveness.value(), settler};
  std::optional<pool::JoinHandle> computing;
  try {
    computing =
        pool::spawn_background_task(make_computing_task(std::move(path).take_value(), hand_off));
  } catch (...) {
    // Out of memory before anything was spawned: the call throws, and what it made must not keep
    // the event loop alive or stay allocated.
    napi_release_threadsafe_function(settler, napi_tsfn_release);
    drop_unreturned_promise(env, deferred);
    throw;
  }
  if (!computing) {
    // Nothing will ever settle this call: its thread-safe function must not hold the event loop,
    // and its Promise is never returned.
    log_standard_error_line(kNoRuntimeMessage);
    const napi_status released = napi_release_threadsafe_function(settler, napi_tsfn_release);
    if (released != napi_ok) log_standard_error_line(kUnreleasedSettlerMessage);
    drop_unreturned_promise(env, deferred);
    return fail(env, AddonError(ErrorStatus::GenericFailure, std::string(kNoRuntimeMessage)));
  }
  // The computing task settles the call by itself; only a fault would go unreported, so the call
  // goes on without a watcher when none can be spawned.
  try {
    if (!pool::spawn_background_task(make_fault_watcher(std::move(*computing), hand_off))) {
      log_standard_error_line(kNoRuntimeMessage);
    }
  } catch (...) {
    log_standard_error_line(kNoWatcherMessage);
  }
  note_in_flight(deferred);
  return promise;
}

// The native callback behind `getFolderSize(path)`: converts the argument, creates the Promise and
// its thread-safe function, spawns the computing task and its fault watcher, and returns the
// Promise. Throws (returning null) when the argument is not a string or a step fails.
napi_value get_folder_size_js(napi_env env, napi_callback_info info) noexcept {
  try {
    return start_call(env, info);
  } catch (...) {
    napi_throw_error(env, "GenericFailure", "getFolderSize failed: out of memory");
    return nullptr;
  }
}

Result<napi_value, AddonError> create_get_folder_size(napi_env env) {
  napi_value function = nullptr;
  const napi_status status =
      napi_create_function(env, "getFolderSize", 13, get_folder_size_js, nullptr, &function);
  if (status != napi_ok) {
    return AddonError::failed_call(status, "Failed to register function `get_folder_size`");
  }
  return function;
}

// The first load-time constructor: the export registration, before the exit handler's (102).
__attribute__((constructor(101))) void register_get_folder_size_export() {
  register_export(ExportEntry{std::string_view("getFolderSize\0", 14), create_get_folder_size});
}

}  // namespace

}  // namespace dirtally::binding
