#pragma once

#include <node_api.h>
#include <string>

#include "binding/addon_error.h"
#include "common/result.h"

namespace dirtally::binding {

// The UTF-8 text of a JavaScript string value, unvalidated (a U+0000 stays in it). A value that is
// not a string fails with StringExpected and a reason that describes the value.
Result<std::string, AddonError> string_from_js_value(napi_env env, napi_value value);

// A short text that describes a JavaScript value for the message of a rejected argument, or the
// error of the step that failed while describing it (which then replaces the whole message):
//   undefined, null, string, symbol, external: the type name ("Undefined", "Null", ...);
//   boolean, number, bigint: "<type name> <string form> ", e.g. "Number 42 ";
//   object: "Object " and what JSON.stringify makes of it, e.g. "Object {\"a\":1}";
//   function: "function <name>(..) ", with "anonymous" for an empty name.
// May run JavaScript (toJSON, a getter of "name"); an exception it throws is the error returned.
// JavaScript thread only.
Result<std::string, AddonError> describe_js_value(napi_env env, napi_value value);

}  // namespace dirtally::binding
