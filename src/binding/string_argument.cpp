#include "binding/string_argument.h"

#include <array>
#include <string_view>

#include "binding/js_string.h"
#include "binding/status_checks.h"
#include "common/standard_error.h"
#include "text/utf8.h"

namespace dirtally::binding {
namespace {

AddonError conversion_error(napi_env env, napi_value value, napi_status status,
                            std::string_view prefix) {
  auto description = describe_js_value(env, value);
  if (!description.ok()) return std::move(description).take_error();
  std::string reason(prefix);
  reason += '`';
  reason += description.value();
  reason += "` to a native UTF-8 string";
  return AddonError::failed_call(status, std::move(reason));
}

}  // namespace

Result<std::string, AddonError> string_from_js_value(napi_env env, napi_value value) {
  auto text = read_js_string_utf8(env, value);
  if (text.ok()) return std::move(text).take_value();
  const JsStringReadFailure failure = text.error();
  const std::string_view prefix = failure.step == JsStringReadFailure::Step::Length
                                      ? "Failed to convert JavaScript value "
                                      : "Failed to convert napi ";
  return conversion_error(env, value, failure.status, prefix);
}

namespace {

constexpr std::array<std::string_view, 10> kTypeNames = {
    "Undefined", "Null",   "Boolean",  "Number",   "String",
    "Symbol",    "Object", "Function", "External", "BigInt",
};

// Describing an object or a function converts another value (its JSON text, its name), and a value
// that is no string is described in turn. A replaced JSON.stringify that hands its argument back,
// or a function whose name is itself, makes that chain endless; past this many descriptions nested
// on one thread, a value is described by its type name alone.
constexpr int kMaxNestedDescriptions = 32;
thread_local int nested_descriptions = 0;

// Counts one more description under way on this thread for as long as it lives.
class NestedDescription {
 public:
  NestedDescription() noexcept { ++nested_descriptions; }
  ~NestedDescription() { --nested_descriptions; }
  NestedDescription(const NestedDescription&) = delete;
  NestedDescription& operator=(const NestedDescription&) = delete;

  [[nodiscard]] static bool too_deep() noexcept {
    return nested_descriptions > kMaxNestedDescriptions;
  }
};

std::string_view type_name(napi_valuetype type) {
  const auto index = static_cast<std::size_t>(type);
  return index < kTypeNames.size() ? kTypeNames[index] : std::string_view("Unknown");
}

// What the global JSON.stringify returns for `value` (a string, or undefined), called with an
// undefined receiver. An exception it throws comes back as the error made from that exception, and
// is no longer pending.
Result<napi_value, AddonError> call_json_stringify(napi_env env, napi_value value) {
  napi_value global = nullptr;
  RETURN_IF_FAILED(napi_get_global(env, &global), "Get global object failed");
  napi_value json = nullptr;
  RETURN_IF_FAILED(napi_get_named_property(env, global, "JSON", &json),
                   "Get named property failed");
  napi_value stringify = nullptr;
  RETURN_IF_FAILED(napi_get_named_property(env, json, "stringify", &stringify),
                   "Get named property failed");
  napi_value undefined = nullptr;
  RETURN_IF_FAILED(napi_get_undefined(env, &undefined), "Get undefined value failed");

  napi_value text = nullptr;
  const napi_status status = napi_call_function(env, undefined, stringify, 1, &value, &text);
  if (status == napi_pending_exception) {
    napi_value exception = nullptr;
    if (napi_get_and_clear_last_exception(env, &exception) != napi_ok) {
      fatal_error("Get and clear last exception failed");
    }
    return AddonError::from_js_value(env, exception);
  }
  if (status != napi_ok) return AddonError::failed_call(status, "Call Function failed");
  return text;
}

// "<type name> <string form> " for a boolean, a number or a bigint.
Result<std::string, AddonError> describe_by_string_form(napi_env env, napi_value value,
                                                        std::string_view name) {
  napi_value string_form = nullptr;
  RETURN_IF_FAILED(napi_coerce_to_string(env, value, &string_form), "");
  auto text = read_js_string_utf8(env, string_form);
  if (!text.ok()) return AddonError::failed_call(text.error().status, "");
  if (const auto violation = text::find_utf8_violation(text.value())) {
    return AddonError(ErrorStatus::InvalidArg, text::utf8_violation_reason(*violation));
  }
  std::string description(name);
  description += ' ';
  description += text.value();
  description += ' ';
  return description;
}

// "Object " and the JSON text of the object.
Result<std::string, AddonError> describe_object(napi_env env, napi_value value) {
  ASSIGN_OR_RETURN(json, call_json_stringify(env, value));
  ASSIGN_OR_RETURN(text, string_from_js_value(env, json));
  return "Object " + std::move(text);
}

// "function <name>(..) ", with "anonymous" for an empty name.
Result<std::string, AddonError> describe_function(napi_env env, napi_value value) {
  napi_value name = nullptr;
  RETURN_IF_FAILED(napi_get_named_property(env, value, "name", &name), "Get function name failed");
  ASSIGN_OR_RETURN(given, string_from_js_value(env, name));
  std::string description = "function ";
  description += given.empty() ? std::string_view("anonymous") : std::string_view(given);
  description += "(..) ";
  return description;
}

}  // namespace

Result<std::string, AddonError> describe_js_value(napi_env env, napi_value value) {
  const NestedDescription nesting;
  napi_valuetype type = napi_undefined;
  RETURN_IF_FAILED(napi_typeof(env, value, &type), "");
  if (NestedDescription::too_deep()) return std::string(type_name(type));
  switch (type) {
    case napi_boolean:
    case napi_number:
    case napi_bigint: return describe_by_string_form(env, value, type_name(type));
    case napi_object: return describe_object(env, value);
    case napi_function: return describe_function(env, value);
    default: return std::string(type_name(type));
  }
}

}  // namespace dirtally::binding
