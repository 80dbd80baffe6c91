#pragma once

#include <node_api.h>

#include <memory>

#include "binding/addon_error.h"
#include "common/result.h"
#include "scan/dev_ino_set.h"

namespace dirtally::binding {

// The set behind a value that the native `createSeenSet` made; fails with InvalidArg for any other
// value. The set is shared: a scan keeps it alive for as long as it runs, whatever becomes of the
// JavaScript value. JavaScript thread only.
Result<std::shared_ptr<scan::ConcurrentDevInoSet>, AddonError> seen_set_from_js(napi_env env, napi_value value);

}  // namespace dirtally::binding
