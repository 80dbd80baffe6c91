// The native side of scanFolder: `startScan`, `cancelScan` and `readScanProgress`, which
// lib/scan-folder.js calls after it has checked every argument. startScan makes the scan and its
// call on the JavaScript thread; the scan's pool tasks settle the call (scan_result_js.h says what
// the Promise gets). The handle is an external holding the FolderScan.
#include <memory>

#include "binding/async_call.h"
#include "binding/export_registry.h"
#include "binding/js_values.h"
#include "binding/scan_result_js.h"
#include "binding/scan_settings_js.h"
#include "binding/status_checks.h"
#include "pool/runtime_holder.h"
#include "scan/folder_scan.h"

namespace dirtally::binding {
namespace {

using scan::FolderScan;

constexpr char kOutOfMemoryMessage[] = "scanFolder failed: out of memory";
constexpr napi_type_tag kScanHandleTag = {0x6469727461006c79ULL, 0x7363616e2d68646cULL};

Result<napi_value, AddonError> make_array(napi_env env, std::initializer_list<napi_value> items) {
  napi_value array = nullptr;
  RETURN_IF_FAILED(napi_create_array_with_length(env, items.size(), &array),
                   "Failed to create an array");
  uint32_t index = 0;
  for (napi_value item : items) {
    RETURN_IF_FAILED(napi_set_element(env, array, index++, item), "Failed to set an array element");
  }
  return array;
}

Result<FolderScan*, AddonError> scan_from_handle(napi_env env, napi_value value) {
  ASSIGN_OR_RETURN(scan, read_shared_external(env, value, kScanHandleTag, "scan handle"));
  // The external keeps the scan alive for as long as the handle is reachable.
  return static_cast<FolderScan*>(scan.get());
}

Result<napi_value, AddonError> read_handle_argument(napi_env env, napi_callback_info info) {
  size_t argc = 1;
  napi_value argv[1] = {nullptr};
  RETURN_IF_FAILED(napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr),
                   "Failed to initialize napi function call.");
  return argv[0];
}

// The flag of startScan that asks for the scan's handle (for an AbortSignal or a progress timer);
// a scan without it costs no external and no array.
constexpr uint32_t kWithHandle = 256;

Result<bool, AddonError> handle_asked(napi_env env, napi_value flags) {
  uint32_t bits = 0;
  RETURN_IF_FAILED(napi_get_value_uint32(env, flags, &bits), "Failed to read the scan's flags");
  return (bits & kWithHandle) != 0;
}

// startScan(root, threads, flags, exclude, depth, seen, top, sortBy) -> [Promise, handle] when
// flags has kWithHandle, else the Promise
Result<napi_value, AddonError> start_scan(napi_env env, napi_callback_info info) {
  ASSIGN_OR_RETURN(
      argv, read_arguments<kScanArgumentCount>(env, info, "startScan takes eight arguments"));
  ReportForm form;
  ASSIGN_OR_RETURN(settings, scan_settings_from_js(env, argv.data(), form));
  ASSIGN_OR_RETURN(call, StartingCall::begin(env, kOutOfMemoryMessage));
  const CallSettler settler = call.settler();
  // Reserved here, so that the worker that completes the scan allocates nothing to settle it; an
  // outcome of memory running out is ScanFailure's ENOMEM, made without allocating.
  auto settlement =
      std::make_shared<ReservedSettlement<ShapedScanOutcome, scan_outcome_to_js>>(settler);
  // Set before the scan starts; the task that settles holds the scan, so it is still there.
  auto made = std::make_shared<std::weak_ptr<FolderScan>>();
  std::shared_ptr<FolderScan> scan = FolderScan::create(
      std::move(settings),
      [](UniqueFunction<void()> task) {
        return pool::spawn_background_task(std::move(task)).has_value();
      },
      [settlement, form, made](scan::ScanOutcome outcome) {
        std::shared_ptr<TreeHolder> tree;
        if (form.keep_tree) keep_finished_tree(outcome, tree);
        settlement->settle(
            ShapedScanOutcome{std::move(outcome), form, std::move(tree), made->lock()});
      },
      [settler] { return !settler.environment_alive(); });
  *made = scan;
  ASSIGN_OR_RETURN(with_handle, handle_asked(env, argv[2]));
  if (!with_handle) {
    if (!scan->start()) return no_runtime_error();
    return call.launch();
  }
  ASSIGN_OR_RETURN(handle, make_shared_external(env, scan, kScanHandleTag, "scan handle"));
  napi_value pair = nullptr;
  RETURN_IF_FAILED(napi_create_array_with_length(env, 2, &pair), "Failed to create an array");
  RETURN_IF_FAILED(napi_set_element(env, pair, 1, handle), "Failed to set an array element");
  if (!scan->start()) return no_runtime_error();
  const napi_status status = napi_set_element(env, pair, 0, call.launch());
  if (status != napi_ok) {
    // The scan runs and settles a Promise nobody sees; cancel it so it ends soon.
    scan->cancel();
    return AddonError::failed_call(status, "Failed to set an array element");
  }
  return pair;
}

// cancelScan(handle): the scan stops at its next directory and settles with null.
Result<napi_value, AddonError> cancel_scan(napi_env env, napi_callback_info info) {
  ASSIGN_OR_RETURN(handle, read_handle_argument(env, info));
  ASSIGN_OR_RETURN(scan, scan_from_handle(env, handle));
  scan->cancel();
  return napi_value{nullptr};
}

// readScanProgress(handle) -> [bytes: bigint, files: number, directories: number,
//                               apparentBytes: bigint, diskBytes: bigint]
Result<napi_value, AddonError> read_scan_progress(napi_env env, napi_callback_info info) {
  ASSIGN_OR_RETURN(handle, read_handle_argument(env, info));
  ASSIGN_OR_RETURN(scan, scan_from_handle(env, handle));
  const scan::ScanProgress progress = scan->progress();
  ASSIGN_OR_RETURN(bytes, make_bigint(env, progress.bytes));
  ASSIGN_OR_RETURN(files, make_number(env, static_cast<double>(progress.files)));
  ASSIGN_OR_RETURN(directories, make_number(env, static_cast<double>(progress.directories)));
  ASSIGN_OR_RETURN(apparent_bytes, make_bigint(env, progress.apparent_bytes));
  ASSIGN_OR_RETURN(disk_bytes, make_bigint(env, progress.disk_bytes));
  return make_array(env, {bytes, files, directories, apparent_bytes, disk_bytes});
}

constexpr char kRegisterFailure[] = "Failed to register a scan function";
constexpr char kStartScan[] = "startScan";
constexpr char kCancelScan[] = "cancelScan";
constexpr char kReadScanProgress[] = "readScanProgress";

__attribute__((constructor(101))) void register_scan_exports() {
  register_export(native_export<start_scan, kOutOfMemoryMessage, kRegisterFailure, kStartScan>());
  register_export(native_export<cancel_scan, kOutOfMemoryMessage, kRegisterFailure, kCancelScan>());
  register_export(native_export<read_scan_progress, kOutOfMemoryMessage, kRegisterFailure,
                                kReadScanProgress>());
}

}  // namespace
}  // namespace dirtally::binding
