// getFolderSize(path): the path converted on the JavaScript thread, then two pool tasks per call:
// the computing task, which settles the call, and its fault watcher, which settles it instead if
// the computing task ends by a fault.
#include <memory>
#include <string_view>
#include <utility>

#include "binding/async_call.h"
#include "binding/export_registry.h"
#include "binding/folder_size_tasks.h"
#include "binding/status_checks.h"
#include "binding/string_argument.h"
#include "common/standard_error.h"
#include "common/unique_function.h"
#include "pool/runtime_holder.h"

namespace dirtally::binding {
namespace {

constexpr char kOutOfMemoryMessage[] = "getFolderSize failed: out of memory";
constexpr std::string_view kNoWatcherMessage =
    "Out of memory: a call goes on without its fault watcher";

Result<napi_value, AddonError> get_folder_size_js(napi_env env, napi_callback_info info) {
  size_t argc = 1;
  napi_value argv[1] = {nullptr};
  RETURN_IF_FAILED(napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr),
                   "Failed to initialize napi function call.");
  ASSIGN_OR_RETURN(path, string_from_js_value(env, argv[0]));
  ASSIGN_OR_RETURN(call, StartingCall::begin(env, kOutOfMemoryMessage));
  std::shared_ptr<FolderSizeSettlement> settlement = reserve_settlement(call.settler());
  pool::PreparedWake wake = make_fault_wake(settlement);
  UniqueFunction<void()> computing = make_computing_task(std::move(path), std::move(settlement));
  // The computing task settles the call by itself; only a fault would go unreported, so the call
  // goes on without a watcher when memory runs out for one.
  UniqueFunction<void(pool::JoinHandle)> watcher;
  try {
    watcher = make_fault_watcher(std::move(wake));
  } catch (...) {
  }
  const pool::WatchedSpawn spawned =
      watcher ? pool::spawn_watched_background_task(computing, std::move(watcher))
              : pool::WatchedSpawn::OutOfMemory;
  if (spawned == pool::WatchedSpawn::NoRuntime) return no_runtime_error();
  if (spawned == pool::WatchedSpawn::OutOfMemory) {
    log_standard_error_line(kNoWatcherMessage);
    if (!pool::spawn_background_task(std::move(computing))) return no_runtime_error();
  }
  return call.launch();
}

Result<napi_value, AddonError> create_get_folder_size(napi_env env) {
  return make_function(env, "getFolderSize", native_edge<get_folder_size_js, kOutOfMemoryMessage>,
                       "Failed to register function `get_folder_size`");
}

// The first load-time constructor: the export registration, before the exit handler's (102).
__attribute__((constructor(101))) void register_get_folder_size_export() {
  register_export(ExportEntry{std::string_view("getFolderSize\0", 14), create_get_folder_size});
}

}  // namespace
}  // namespace dirtally::binding
