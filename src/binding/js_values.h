#pragma once

#include <node_api.h>

#include "binding/addon_error.h"
#include "common/byte_total.h"
#include "common/result.h"

namespace dirtally::binding {

// Small constructors of JavaScript values for the scan's results, each status checked; the
// failing step becomes the error. JavaScript thread only.
Result<napi_value, AddonError> make_bigint_from_total(napi_env env, ByteTotal total);
Result<napi_value, AddonError> make_number(napi_env env, double number);

// A napi_status other than napi_ok as an error with `reason`.
AddonError status_error(napi_status status, const char* reason);

}  // namespace dirtally::binding
