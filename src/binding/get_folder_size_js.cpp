#include <optional>
#include <string>
#include <string_view>

#include "binding/addon_error.h"
#include "binding/call_tasks.h"
#include "binding/env_liveness.h"
#include "binding/export_registry.h"
#include "binding/settlement.h"
#include "binding/string_argument.h"
#include "common/standard_error.h"
#include "pool/runtime_holder.h"

namespace dirtally::binding {
namespace {

constexpr std::string_view kNoRuntimeMessage = "Background runtime cannot be accessed for spawning";
constexpr std::string_view kResourceName = "napi_resolve_deferred";

napi_value fail(napi_env env, AddonError error) noexcept {
  std::move(error).throw_in_js(env);
  return nullptr;
}

napi_value fail_with_status(napi_env env, napi_status status, const char* reason) noexcept {
  return fail(env, AddonError(ErrorStatus::from_napi_status(status), reason));
}

napi_value start_call(napi_env env, napi_callback_info info) {
  size_t argc = 1;
  napi_value argv[1] = {nullptr};
  napi_value this_arg = nullptr;
  napi_status status = napi_get_cb_info(env, info, &argc, argv, &this_arg, nullptr);
  if (status != napi_ok) return fail_with_status(env, status, "Failed to initialize napi function call.");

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
    return fail_with_status(env, status, "Failed to create the async resource name");
  }

  napi_threadsafe_function settler = nullptr;
  status = napi_create_threadsafe_function(env, nullptr, nullptr, resource_name, 0, 1, nullptr,
                                           nullptr, deferred, settle_pending_promise, &settler);
  if (status != napi_ok) {
    return fail_with_status(env, status, "Failed to create the thread-safe function");
  }

  const CallHandOff hand_off{liveness.value(), settler};
  std::optional<pool::JoinHandle> computing = pool::spawn_background_task(
      make_computing_task(std::move(path).take_value(), hand_off));
  if (!computing) {
    // Nothing will ever settle this call: its thread-safe function must not hold the event loop.
    log_standard_error_line(kNoRuntimeMessage);
    napi_release_threadsafe_function(settler, napi_tsfn_release);
    return fail(env, AddonError(ErrorStatus::GenericFailure, std::string(kNoRuntimeMessage)));
  }
  // The computing task settles the call by itself; only a fault would go unreported.
  if (!pool::spawn_background_task(make_fault_watcher(std::move(*computing), hand_off))) {
    log_standard_error_line(kNoRuntimeMessage);
  }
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
    return AddonError(ErrorStatus::from_napi_status(status),
                      "Failed to register function `get_folder_size`");
  }
  return function;
}

// The first load-time constructor: the export registration, before the exit handler's (102).
__attribute__((constructor(101))) void register_get_folder_size_export() {
  try {
    ExportRegistry& registry = export_registry();
    auto guard = registry.lock.write();
    if (guard.poisoned()) fatal_error("Register module export failed");
    registry.entries.push_back(
        ExportEntry{std::string_view("getFolderSize\0", 14), create_get_folder_size});
  } catch (...) {
    fatal_error("Register module export failed");
  }
}

}  // namespace

}  // namespace dirtally::binding
