#include "binding/seen_set_js.h"

#include <string_view>

#include "binding/export_registry.h"
#include "binding/js_values.h"
#include "common/standard_error.h"

namespace dirtally::binding {
namespace {

using SharedSeenSet = std::shared_ptr<scan::ConcurrentDevInoSet>;

// Marks the externals this file makes, so no other external is ever read as a set.
constexpr napi_type_tag kSeenSetTag = {0x6469727461006c79ULL, 0x7365656e2d736574ULL};

void drop_seen_set(napi_env /*env*/, void* data, void* /*hint*/) noexcept {
  delete static_cast<SharedSeenSet*>(data);
}

napi_value create_seen_set_js(napi_env env, napi_callback_info /*info*/) noexcept {
  try {
    auto* holder = new SharedSeenSet(std::make_shared<scan::ConcurrentDevInoSet>());
    napi_value external = nullptr;
    napi_status status = napi_create_external(env, holder, drop_seen_set, nullptr, &external);
    if (status != napi_ok) {
      delete holder;
      AddonError::failed_call(status, "Failed to create the seen set").throw_in_js(env);
      return nullptr;
    }
    status = napi_type_tag_object(env, external, &kSeenSetTag);
    if (status != napi_ok) {
      AddonError::failed_call(status, "Failed to tag the seen set").throw_in_js(env);
      return nullptr;
    }
    return external;
  } catch (...) {
    napi_throw_error(env, "GenericFailure", "createSeenSet failed: out of memory");
    return nullptr;
  }
}

Result<napi_value, AddonError> create_export(napi_env env) {
  napi_value function = nullptr;
  const napi_status status = napi_create_function(env, "createSeenSet", NAPI_AUTO_LENGTH,
                                                  create_seen_set_js, nullptr, &function);
  if (status != napi_ok)
    return AddonError::failed_call(status, "Failed to register function `createSeenSet`");
  return function;
}

__attribute__((constructor(101))) void register_seen_set_export() {
  register_export(ExportEntry{std::string_view("createSeenSet\0", 14), create_export});
}

}  // namespace

Result<SharedSeenSet, AddonError> seen_set_from_js(napi_env env, napi_value value) {
  auto data = read_tagged_external(env, value, kSeenSetTag, "seen set");
  if (!data.ok()) return std::move(data).take_error();
  return *static_cast<SharedSeenSet*>(data.value());
}

}  // namespace dirtally::binding
