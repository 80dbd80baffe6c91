// The native side of scanFolder: `startScan`, `cancelScan` and `readScanProgress`, which
// lib/scan-folder.js calls after it has checked every argument. The JavaScript thread makes the
// scan, its Promise and its thread-safe function; the scan's pool tasks only hand the outcome over
// through napi_call_threadsafe_function, and the settling callback, on the JavaScript thread again,
// turns it into JavaScript values.
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "binding/addon_error.h"
#include "binding/env_liveness.h"
#include "binding/export_registry.h"
#include "binding/js_string.h"
#include "binding/js_values.h"
#include "binding/scan_result_js.h"
#include "binding/seen_set_js.h"
#include "common/standard_error.h"
#include "pool/runtime_holder.h"
#include "scan/folder_scan.h"

namespace dirtally::binding {
namespace {

using scan::FolderScan;
using SharedScan = std::shared_ptr<FolderScan>;

constexpr std::string_view kNoRuntimeMessage = "Background runtime cannot be accessed for spawning";
constexpr napi_type_tag kScanHandleTag = {0x6469727461006c79ULL, 0x7363616e2d68646cULL};

// Flags of startScan's third argument.
constexpr uint32_t kReportErrors = 1;
constexpr uint32_t kHardLinksOnce = 2;
constexpr uint32_t kOneFileSystem = 4;
constexpr uint32_t kAllEntries = 8;
constexpr uint32_t kFollowLinks = 16;
constexpr uint32_t kBufferNames = 32;
constexpr uint32_t kTimes = 64;

// The Promise side of one scan: its deferred. Owned by the scan's thread-safe function, which
// frees it in its finaliser on the JavaScript thread.
struct ScanCall {
  napi_deferred deferred = nullptr;
  ReportForm form;
};

// What a pool task hands to the JavaScript thread: the outcome and the thread-safe function to
// release. Plain data on any thread; the settling callback owns and frees it.
struct ScanSettlement {
  scan::ScanOutcome outcome;
  napi_threadsafe_function settler;
};

napi_value fail(napi_env env, AddonError error) noexcept {
  std::move(error).throw_in_js(env);
  return nullptr;
}

void free_scan_call(napi_env /*env*/, void* data, void* /*hint*/) noexcept {
  delete static_cast<ScanCall*>(data);
}

void settle_scan(napi_env env, napi_value /*js_callback*/, void* context, void* data) noexcept {
  std::unique_ptr<ScanSettlement> settlement(static_cast<ScanSettlement*>(data));
  const napi_deferred deferred = static_cast<ScanCall*>(context)->deferred;
  const ReportForm form = static_cast<ScanCall*>(context)->form;
  // Also without an environment: the host is then emptying the queue of a closing function.
  const napi_status released =
      napi_release_threadsafe_function(settlement->settler, napi_tsfn_release);
  if (env == nullptr) return;
  std::optional<AddonError> error;
  if (released != napi_ok)
    error = AddonError::failed_call(released, "Failed to release the thread-safe function");
  if (!error) {
    try {
      auto value = scan_outcome_to_js(env, settlement->outcome, form);
      if (value.ok()) {
        const napi_status resolved = napi_resolve_deferred(env, deferred, value.value());
        if (resolved == napi_ok) return;
        error = AddonError::failed_call(resolved, "Resolve deferred value failed");
      } else {
        error = std::move(value).take_error();
      }
    } catch (...) {
      error = AddonError(ErrorStatus::GenericFailure, "scanFolder failed: out of memory");
    }
  }
  napi_reject_deferred(env, deferred, std::move(*error).to_js_value(env));
}

// The outcome's hand-over, on the pool thread that finished the scan.
struct HandOver {
  std::shared_ptr<EnvLiveness> liveness;
  napi_threadsafe_function settler;

  void operator()(scan::ScanOutcome outcome) const {
    auto settlement = std::make_unique<ScanSettlement>(ScanSettlement{std::move(outcome), settler});
    liveness->run_if_alive([&] {
      if (napi_call_threadsafe_function(settler, settlement.get(), napi_tsfn_blocking) == napi_ok) {
        static_cast<void>(settlement.release());
      }
    });
  }
};

Result<std::string, AddonError> read_root(napi_env env, napi_value value) {
  void* data = nullptr;
  size_t length = 0;
  const napi_status status = napi_get_buffer_info(env, value, &data, &length);
  if (status != napi_ok) return AddonError::failed_call(status, "The root must be a Buffer");
  return std::string(static_cast<const char*>(data), length);
}

Result<double, AddonError> read_number(napi_env env, napi_value value) {
  double number = 0;
  const napi_status status = napi_get_value_double(env, value, &number);
  if (status != napi_ok) return AddonError::failed_call(status, "Expected a number");
  return number;
}

Result<std::vector<std::string>, AddonError> read_patterns(napi_env env, napi_value value) {
  uint32_t length = 0;
  napi_status status = napi_get_array_length(env, value, &length);
  if (status != napi_ok) return AddonError::failed_call(status, "The patterns must be an array");
  std::vector<std::string> patterns;
  patterns.reserve(length);
  for (uint32_t i = 0; i < length; ++i) {
    napi_value item = nullptr;
    status = napi_get_element(env, value, i, &item);
    if (status != napi_ok) return AddonError::failed_call(status, "Failed to read a pattern");
    // A Buffer holds a pattern's exact bytes (names that are not UTF-8); a string its UTF-8.
    bool is_buffer = false;
    status = napi_is_buffer(env, item, &is_buffer);
    if (status != napi_ok) return AddonError::failed_call(status, "Failed to read a pattern");
    if (is_buffer) {
      void* data = nullptr;
      size_t byte_count = 0;
      status = napi_get_buffer_info(env, item, &data, &byte_count);
      if (status != napi_ok) return AddonError::failed_call(status, "Failed to read a pattern");
      patterns.emplace_back(static_cast<const char*>(data), byte_count);
      continue;
    }
    auto text = read_js_string_utf8(env, item);
    if (!text.ok())
      return AddonError::failed_call(text.error().status, "A pattern must be a string");
    patterns.push_back(std::move(text).take_value());
  }
  return patterns;
}

std::size_t clamp_count(double wanted, std::size_t most) {
  if (!(wanted >= 1) || wanted >= static_cast<double>(most)) return most;
  return static_cast<std::size_t>(wanted);
}

// startScan(root: Buffer, threads: number (0: all), flags: number, exclude: string[],
//           depth: number (Infinity: no limit), seen: seen set | undefined,
//           top: number (Infinity: no limit), sortBy: number (a scan::SortOrder))
//   -> [Promise, handle]
Result<scan::ScanSettings, AddonError> read_settings(napi_env env, napi_value* argv,
                                                     ReportForm& form) {
  scan::ScanSettings settings;
  auto root = read_root(env, argv[0]);
  if (!root.ok()) return std::move(root).take_error();
  settings.root = std::move(root).take_value();
  auto threads = read_number(env, argv[1]);
  if (!threads.ok()) return std::move(threads).take_error();
  std::size_t workers = pool::background_worker_count();
  if (workers == 0) workers = 1;
  settings.threads = threads.value() == 0 ? workers : clamp_count(threads.value(), workers);
  auto flags = read_number(env, argv[2]);
  if (!flags.ok()) return std::move(flags).take_error();
  const auto bits = static_cast<uint32_t>(flags.value());
  settings.report_errors = (bits & kReportErrors) != 0;
  settings.hard_links_once = (bits & kHardLinksOnce) != 0;
  settings.one_file_system = (bits & kOneFileSystem) != 0;
  settings.all_entries = (bits & kAllEntries) != 0;
  settings.follow_links = (bits & kFollowLinks) != 0;
  form.buffer_names = (bits & kBufferNames) != 0;
  form.times = (bits & kTimes) != 0;
  auto top = read_number(env, argv[6]);
  if (!top.ok()) return std::move(top).take_error();
  settings.top = std::isinf(top.value()) ? SIZE_MAX : clamp_count(top.value(), SIZE_MAX);
  auto sort_by = read_number(env, argv[7]);
  if (!sort_by.ok()) return std::move(sort_by).take_error();
  const double order = sort_by.value();
  settings.sort_by = order >= 1 && order <= 3
                         ? static_cast<scan::SortOrder>(static_cast<int>(order))
                         : scan::SortOrder::Bytes;
  auto patterns = read_patterns(env, argv[3]);
  if (!patterns.ok()) return std::move(patterns).take_error();
  settings.exclude = scan::PathExcluder(std::move(patterns).take_value());
  auto depth = read_number(env, argv[4]);
  if (!depth.ok()) return std::move(depth).take_error();
  settings.depth = std::isinf(depth.value()) ? SIZE_MAX : clamp_count(depth.value(), SIZE_MAX);
  if (depth.value() < 1) settings.depth = 0;
  napi_valuetype seen_type = napi_undefined;
  const napi_status status = napi_typeof(env, argv[5], &seen_type);
  if (status != napi_ok) return AddonError::failed_call(status, "Failed to read the seen set");
  if (seen_type != napi_undefined) {
    auto seen = seen_set_from_js(env, argv[5]);
    if (!seen.ok()) return std::move(seen).take_error();
    settings.seen = std::move(seen).take_value();
  }
  return settings;
}

void drop_scan_handle(napi_env /*env*/, void* data, void* /*hint*/) noexcept {
  delete static_cast<SharedScan*>(data);
}

Result<napi_value, AddonError> make_scan_handle(napi_env env, const SharedScan& scan) {
  auto* holder = new SharedScan(scan);
  napi_value external = nullptr;
  napi_status status = napi_create_external(env, holder, drop_scan_handle, nullptr, &external);
  if (status != napi_ok) {
    delete holder;
    return AddonError::failed_call(status, "Failed to create the scan handle");
  }
  status = napi_type_tag_object(env, external, &kScanHandleTag);
  if (status != napi_ok) return AddonError::failed_call(status, "Failed to tag the scan handle");
  return external;
}

Result<FolderScan*, AddonError> scan_from_handle(napi_env env, napi_value value) {
  auto data = read_tagged_external(env, value, kScanHandleTag, "scan handle");
  if (!data.ok()) return std::move(data).take_error();
  return static_cast<SharedScan*>(data.value())->get();
}

napi_value start_scan(napi_env env, napi_callback_info info) {
  size_t argc = 8;
  napi_value argv[8] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  napi_status status = napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr);
  if (status != napi_ok)
    return fail(env, AddonError::failed_call(status, "Failed to initialize napi function call."));
  if (argc < 8)
    return fail(env, AddonError(ErrorStatus::InvalidArg, "startScan takes eight arguments"));
  ReportForm form;
  auto settings = read_settings(env, argv, form);
  if (!settings.ok()) return fail(env, std::move(settings).take_error());
  auto liveness = env_liveness(env);
  if (!liveness.ok()) return fail(env, std::move(liveness).take_error());

  napi_value result = nullptr;
  status = napi_create_array_with_length(env, 2, &result);
  if (status != napi_ok)
    return fail(env, AddonError::failed_call(status, "Failed to create an array"));
  napi_deferred deferred = nullptr;
  napi_value promise = nullptr;
  status = napi_create_promise(env, &deferred, &promise);
  if (status != napi_ok)
    return fail(env, AddonError::failed_call(status, "Failed to create the Promise"));
  napi_value resource_name = nullptr;
  status = napi_create_string_utf8(env, "dirtally.scanFolder", NAPI_AUTO_LENGTH, &resource_name);
  if (status != napi_ok)
    return fail(env, AddonError::failed_call(status, "Failed to create the async resource name"));

  auto call = std::make_unique<ScanCall>(ScanCall{deferred, form});
  napi_threadsafe_function settler = nullptr;
  status = napi_create_threadsafe_function(env, nullptr, nullptr, resource_name, 0, 1, call.get(),
                                           free_scan_call, call.get(), settle_scan, &settler);
  if (status != napi_ok)
    return fail(env, AddonError::failed_call(status, "Failed to create the thread-safe function"));
  static_cast<void>(call.release());  // the thread-safe function's finaliser frees it

  std::shared_ptr<EnvLiveness> alive = liveness.value();
  SharedScan scan = FolderScan::create(
      std::move(settings).take_value(),
      [](UniqueFunction<void()> task) {
        return pool::spawn_background_task(std::move(task)).has_value();
      },
      HandOver{alive, settler}, [alive] { return !alive->alive(); });
  auto handle = make_scan_handle(env, scan);
  if (!handle.ok() || !scan->start()) {
    // Nothing will settle this call: its thread-safe function must not hold the event loop.
    napi_release_threadsafe_function(settler, napi_tsfn_release);
    if (!handle.ok()) return fail(env, std::move(handle).take_error());
    log_standard_error_line(kNoRuntimeMessage);
    return fail(env, AddonError(ErrorStatus::GenericFailure, std::string(kNoRuntimeMessage)));
  }
  status = napi_set_element(env, result, 0, promise);
  if (status == napi_ok) status = napi_set_element(env, result, 1, handle.value());
  if (status != napi_ok) {
    // The scan runs and settles a Promise nobody sees; cancel it so it ends soon.
    scan->cancel();
    return fail(env, AddonError::failed_call(status, "Failed to set an array element"));
  }
  return result;
}

// cancelScan(handle): the scan stops at its next directory and settles with null.
napi_value cancel_scan(napi_env env, napi_callback_info info) {
  size_t argc = 1;
  napi_value argv[1] = {nullptr};
  const napi_status status = napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr);
  if (status != napi_ok)
    return fail(env, AddonError::failed_call(status, "Failed to initialize napi function call."));
  auto scan = scan_from_handle(env, argv[0]);
  if (!scan.ok()) return fail(env, std::move(scan).take_error());
  scan.value()->cancel();
  return nullptr;
}

// readScanProgress(handle) -> [bytes: bigint, files: number, directories: number,
//                               apparentBytes: bigint, diskBytes: bigint]
napi_value read_scan_progress(napi_env env, napi_callback_info info) {
  size_t argc = 1;
  napi_value argv[1] = {nullptr};
  napi_status status = napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr);
  if (status != napi_ok)
    return fail(env, AddonError::failed_call(status, "Failed to initialize napi function call."));
  auto scan = scan_from_handle(env, argv[0]);
  if (!scan.ok()) return fail(env, std::move(scan).take_error());
  const scan::ScanProgress progress = scan.value()->progress();
  napi_value result = nullptr;
  status = napi_create_array_with_length(env, 5, &result);
  if (status != napi_ok)
    return fail(env, AddonError::failed_call(status, "Failed to create an array"));
  auto bytes = make_bigint_from_total(env, progress.bytes);
  if (!bytes.ok()) return fail(env, std::move(bytes).take_error());
  auto files = make_number(env, static_cast<double>(progress.files));
  if (!files.ok()) return fail(env, std::move(files).take_error());
  auto directories = make_number(env, static_cast<double>(progress.directories));
  if (!directories.ok()) return fail(env, std::move(directories).take_error());
  auto apparent_bytes = make_bigint_from_total(env, progress.apparent_bytes);
  if (!apparent_bytes.ok()) return fail(env, std::move(apparent_bytes).take_error());
  auto disk_bytes = make_bigint_from_total(env, progress.disk_bytes);
  if (!disk_bytes.ok()) return fail(env, std::move(disk_bytes).take_error());
  const napi_value items[5] = {bytes.value(), files.value(), directories.value(),
                               apparent_bytes.value(), disk_bytes.value()};
  for (uint32_t i = 0; i < 5; ++i) {
    status = napi_set_element(env, result, i, items[i]);
    if (status != napi_ok)
      return fail(env, AddonError::failed_call(status, "Failed to set an array element"));
  }
  return result;
}

// The edge of every scan function: nothing thrown crosses into Node.js.
template <napi_value (*Body)(napi_env, napi_callback_info)>
napi_value guarded(napi_env env, napi_callback_info info) noexcept {
  try {
    return Body(env, info);
  } catch (...) {
    napi_throw_error(env, "GenericFailure", "scanFolder failed: out of memory");
    return nullptr;
  }
}

template <napi_callback Callback>
Result<napi_value, AddonError> create_function(napi_env env, const char* name) {
  napi_value function = nullptr;
  const napi_status status =
      napi_create_function(env, name, NAPI_AUTO_LENGTH, Callback, nullptr, &function);
  if (status != napi_ok)
    return AddonError::failed_call(status, "Failed to register a scan function");
  return function;
}

Result<napi_value, AddonError> create_start_scan(napi_env env) {
  return create_function<guarded<start_scan>>(env, "startScan");
}
Result<napi_value, AddonError> create_cancel_scan(napi_env env) {
  return create_function<guarded<cancel_scan>>(env, "cancelScan");
}
Result<napi_value, AddonError> create_read_scan_progress(napi_env env) {
  return create_function<guarded<read_scan_progress>>(env, "readScanProgress");
}

__attribute__((constructor(101))) void register_scan_exports() {
  register_export(ExportEntry{std::string_view("startScan\0", 10), create_start_scan});
  register_export(ExportEntry{std::string_view("cancelScan\0", 11), create_cancel_scan});
  register_export(
      ExportEntry{std::string_view("readScanProgress\0", 17), create_read_scan_progress});
}

}  // namespace
}  // namespace dirtally::binding
