#pragma once

#include <node_api.h>

#include "binding/addon_error.h"
#include "binding/scan_result_js.h"
#include "common/result.h"
#include "scan/scan_settings.h"

namespace dirtally::binding {

// The settings of startScan's arguments, which lib/scan-folder.js has checked:
//   root: Buffer, threads: number (0: all), flags: number (bits: kReportErrors, kHardLinksOnce,
//   kOneFileSystem, kAllEntries, kFollowLinks, kBufferNames, kTimes), exclude: (string | Buffer)[],
//   depth: number (Infinity: no limit), seen: seen set or undefined, top: number (Infinity: no
//   limit), sortBy: number (a scan::SortOrder).
// `form` gets what the result's shape depends on. JavaScript thread only.
inline constexpr int kScanArgumentCount = 8;
Result<scan::ScanSettings, AddonError> scan_settings_from_js(napi_env env, const napi_value* argv,
                                                             ReportForm& form);

}  // namespace dirtally::binding
