#pragma once

#include <node_api.h>

#include "binding/addon_error.h"
#include "common/result.h"
#include "scan/scan_settings.h"

namespace dirtally::binding {

// The settings of startScan's arguments, which lib/scan-folder.js has checked:
//   root: Buffer, threads: number (0: all), flags: number (bits: kReportErrors, kHardLinksOnce,
//   kOneFileSystem), exclude: string[], depth: number (Infinity: no limit), seen: seen set or
//   undefined.
// JavaScript thread only.
inline constexpr int kScanArgumentCount = 6;
Result<scan::ScanSettings, AddonError> scan_settings_from_js(napi_env env, const napi_value* argv);

}  // namespace dirtally::binding
