#include <node_api.h>

#include <optional>
#include <string>

#include "binding/addon_error.h"
#include "binding/completion_port.h"
#include "binding/export_registry.h"
#include "common/spin_wait.h"
#include "common/standard_error.h"
#include "pool/runtime_holder.h"

namespace dirtally::binding {
namespace {

// A busy wait, not a sleep: it lasts one first initialisation at most, once per process, and an
// environment that loads while the first one runs must not return before the runtime exists.
void wait_for_first_init() noexcept {
  while (!pool::first_init_done.load()) spin_wait_hint();
}

void set_exports(napi_env env, napi_value exports) {
  ExportRegistry& registry = export_registry();
  const PoisonableRwLock::WriteGuard guard(registry.lock);
  if (guard.poisoned()) fatal_error("Export registry cannot be locked for writing");
  for (const ExportEntry& entry : registry.entries) {
    auto value = entry.create_export(env);
    if (!value.ok()) {
      std::move(value).take_error().throw_in_js(env);
      continue;
    }
    // export_name carries its NUL, so its data is a C string.
    const napi_status status =
        napi_set_named_property(env, exports, entry.export_name.data(), value.value());
    if (status != napi_ok) {
      std::string reason = "Failed to register export `";
      reason += entry.export_name.substr(0, entry.export_name.size() - 1);
      reason += '`';
      AddonError::failed_call(status, std::move(reason)).throw_in_js(env);
    }
  }
}

void start_runtime(napi_env env) {
  std::optional<std::string> failure = pool::start_background_runtime();
  if (!failure) return;
  log_standard_error_line(*failure);
  AddonError(ErrorStatus::GenericFailure, std::move(*failure)).throw_in_js(env);
}

napi_value initialise(napi_env env, napi_value exports) {
  if (pool::module_init_count.fetch_add(1) != 0) wait_for_first_init();
  set_exports(env, exports);
  auto port = CompletionPort::install(env);
  if (!port.ok()) std::move(port).take_error().throw_in_js(env);
  start_runtime(env);
  pool::first_init_done.exchange(true);
  return exports;
}

}  // namespace
}  // namespace dirtally::binding

extern "C" __attribute__((visibility("default"))) napi_value napi_register_module_v1(
    napi_env env, napi_value exports) {
  try {
    return dirtally::binding::initialise(env, exports);
  } catch (...) {
    // Only an allocation failure gets here; the other environments must not wait for ever.
    dirtally::pool::first_init_done.exchange(true);
    napi_throw_error(env, "GenericFailure",
                     "dirtally: module initialisation failed: out of memory");
    return exports;
  }
}
