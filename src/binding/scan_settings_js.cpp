/*
 * Turns the positional JavaScript arguments of a scan into native settings, stopping at the first
 * one that cannot be read and returning its error. The flag word is split between the scan's
 * settings and the form of its result, with keep_tree going to both. The stream binding reads its
 * arguments through the same function, discards the form and decodes some bits again itself. The
 * bytes of the root and of the patterns are copied, so the settings do not depend on JavaScript
 * memory.
 */
#include "binding/scan_settings_js.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "binding/js_string.h"
#include "binding/seen_set_js.h"
#include "binding/status_checks.h"
#include "pool/runtime_holder.h"

namespace dirtally::binding {
namespace {

// Flags of startScan's third argument, as lib/scan-folder.js sets them.
constexpr std::uint32_t kReportErrors = 1;
constexpr std::uint32_t kHardLinksOnce = 2;
constexpr std::uint32_t kOneFileSystem = 4;
// startEntryStream gives this same bit another meaning, directories only, and does not use the
// all_entries decoded here.
constexpr std::uint32_t kAllEntries = 8;
constexpr std::uint32_t kFollowLinks = 16;
constexpr std::uint32_t kBufferNames = 32;
constexpr std::uint32_t kTimes = 64;
constexpr std::uint32_t kKeepTree = 128;
// 256 asks for the scan's handle: scan_folder_js.cpp reads it.

Result<std::string, AddonError> read_root(napi_env env, napi_value value) {
  void* data = nullptr;
  size_t length = 0;
  RETURN_IF_FAILED(napi_get_buffer_info(env, value, &data, &length), "The root must be a Buffer");
  return std::string(static_cast<const char*>(data), length);
}

Result<double, AddonError> read_number(napi_env env, napi_value value) {
  double number = 0;
  RETURN_IF_FAILED(napi_get_value_double(env, value, &number), "Expected a number");
  return number;
}

Result<std::vector<std::string>, AddonError> read_patterns(napi_env env, napi_value value) {
  uint32_t length = 0;
  RETURN_IF_FAILED(napi_get_array_length(env, value, &length), "The patterns must be an array");
  std::vector<std::string> patterns;
  patterns.reserve(length);
  for (uint32_t i = 0; i < length; ++i) {
    napi_value item = nullptr;
    RETURN_IF_FAILED(napi_get_element(env, value, i, &item), "Failed to read a pattern");
    // A Buffer holds a pattern's exact bytes (names that are not UTF-8); a string its UTF-8.
    bool is_buffer = false;
    RETURN_IF_FAILED(napi_is_buffer(env, item, &is_buffer), "Failed to read a pattern");
    if (is_buffer) {
      void* data = nullptr;
      size_t byte_count = 0;
      RETURN_IF_FAILED(napi_get_buffer_info(env, item, &data, &byte_count),
                       "Failed to read a pattern");
      patterns.emplace_back(static_cast<const char*>(data), byte_count);
      continue;
    }
    auto text = read_js_string_utf8(env, item);
    if (!text.ok()) {
      return AddonError::failed_call(text.error().status, "A pattern must be a string");
    }
    patterns.push_back(std::move(text).take_value());
  }
  return patterns;
}

// Truncates to a whole count from 1 to `most`; anything below 1, and NaN, gives `most`. With
// `most` at 8, 3.7 gives 3, while 0, 0.5 and 12 give 8. The bounds are tested before the cast
// because casting a double that does not fit the integer type is undefined.
std::size_t clamp_count(double wanted, std::size_t most) {
  if (!(wanted >= 1) || wanted >= static_cast<double>(most)) return most;
  return static_cast<std::size_t>(wanted);
}

}  // namespace

Result<scan::ScanSettings, AddonError> scan_settings_from_js(napi_env env, const napi_value* argv,
                                                             ReportForm& form) {
  scan::ScanSettings settings;
  ASSIGN_OR_RETURN(root, read_root(env, argv[0]));
  settings.root = std::move(root);
  ASSIGN_OR_RETURN(threads, read_number(env, argv[1]));
  std::size_t workers = pool::background_worker_count();
  // clamp_count falls back to its upper bound, so a bound of 0 would ask for a scan with no
  // threads.
  if (workers == 0) workers = 1;
  settings.threads = threads == 0 ? workers : clamp_count(threads, workers);
  ASSIGN_OR_RETURN(flags, read_number(env, argv[2]));
  const auto bits = static_cast<uint32_t>(flags);
  settings.report_errors = (bits & kReportErrors) != 0;
  settings.hard_links_once = (bits & kHardLinksOnce) != 0;
  settings.one_file_system = (bits & kOneFileSystem) != 0;
  settings.all_entries = (bits & kAllEntries) != 0;
  settings.follow_links = (bits & kFollowLinks) != 0;
  form.buffer_names = (bits & kBufferNames) != 0;
  form.times = (bits & kTimes) != 0;
  form.keep_tree = (bits & kKeepTree) != 0;
  settings.keep_tree = form.keep_tree;
  ASSIGN_OR_RETURN(top, read_number(env, argv[6]));
  // A top of 0 also comes out as SIZE_MAX, through clamp_count.
  settings.top = std::isinf(top) ? SIZE_MAX : clamp_count(top, SIZE_MAX);
  ASSIGN_OR_RETURN(order, read_number(env, argv[7]));
  // A fraction is truncated, so 2.5 selects order 2; NaN and values outside 1 to 3 fall back to
  // Bytes.
  settings.sort_by = order >= 1 && order <= 3
                         ? static_cast<scan::SortOrder>(static_cast<int>(order))
                         : scan::SortOrder::Bytes;
  ASSIGN_OR_RETURN(patterns, read_patterns(env, argv[3]));
  settings.exclude = scan::PathExcluder(std::move(patterns));
  ASSIGN_OR_RETURN(depth, read_number(env, argv[4]));
  settings.depth = std::isinf(depth) ? SIZE_MAX : clamp_count(depth, SIZE_MAX);
  // Has to follow the clamp, which turns 0 into SIZE_MAX, that is no limit, where a depth of 0
  // must stay 0.
  if (depth < 1) settings.depth = 0;
  napi_valuetype seen_type = napi_undefined;
  RETURN_IF_FAILED(napi_typeof(env, argv[5], &seen_type), "Failed to read the seen set");
  // Only undefined leaves the set out: null goes on to seen_set_from_js and fails there.
  if (seen_type != napi_undefined) {
    ASSIGN_OR_RETURN(seen, seen_set_from_js(env, argv[5]));
    settings.seen = std::move(seen);
  }
  return settings;
}

}  // namespace dirtally::binding
