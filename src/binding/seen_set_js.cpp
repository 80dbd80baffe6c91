/*
 * Makes the set that scans can share and hands it to JavaScript as a tagged external. A scan given
 * that value later gets the same set back, as one more owner of it.
 */
#include "binding/seen_set_js.h"

#include <string_view>

#include "binding/async_call.h"
#include "binding/export_registry.h"
#include "binding/js_values.h"
#include "binding/status_checks.h"

namespace dirtally::binding {
namespace {

constexpr char kOutOfMemoryMessage[] = "createSeenSet failed: out of memory";
constexpr napi_type_tag kSeenSetTag = {0x6469727461006c79ULL, 0x7365656e2d736574ULL};

Result<napi_value, AddonError> create_seen_set(napi_env env, napi_callback_info /*info*/) {
  return make_shared_external(env, std::make_shared<scan::ConcurrentDevInoSet>(), kSeenSetTag,
                              "seen set");
}

Result<napi_value, AddonError> create_export(napi_env env) {
  return make_function(env, "createSeenSet", native_edge<create_seen_set, kOutOfMemoryMessage>,
                       "Failed to register function `createSeenSet`");
}

// Runs while the library loads, ahead of constructors that have no priority.
__attribute__((constructor(101))) void register_seen_set_export() {
  // The length of 14 counts the 13 letters and the NUL after them.
  register_export(ExportEntry{std::string_view("createSeenSet\0", 14), create_export});
}

}  // namespace

Result<std::shared_ptr<scan::ConcurrentDevInoSet>, AddonError> seen_set_from_js(napi_env env,
                                                                                napi_value value) {
  ASSIGN_OR_RETURN(set, read_shared_external(env, value, kSeenSetTag, "seen set"));
  // The external yields an untyped pointer; the cast holds because create_seen_set alone uses this
  // tag.
  return std::static_pointer_cast<scan::ConcurrentDevInoSet>(std::move(set));
}

}  // namespace dirtally::binding
