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

// The data of an external made by this add-on and tagged with `tag`; InvalidArg "Not a <what>"
// for any other value.
Result<void*, AddonError> read_tagged_external(napi_env env, napi_value value,
                                               const napi_type_tag& tag, const char* what);

}  // namespace dirtally::binding
