#include "binding/env_liveness.h"

#include "binding/unsettled_promises.h"

namespace dirtally::binding {
namespace {

using SharedLiveness = std::shared_ptr<EnvLiveness>;

void mark_dead_at_cleanup(void* argument) noexcept {
  auto* record = static_cast<SharedLiveness*>(argument);
  (*record)->mark_dead();
  delete record;
  give_up_in_flight();
}

void drop_instance_data(napi_env /*env*/, void* data, void* /*hint*/) noexcept {
  delete static_cast<SharedLiveness*>(data);
}

}  // namespace

Result<std::shared_ptr<EnvLiveness>, AddonError> install_env_liveness(napi_env env) {
  auto record = std::make_shared<EnvLiveness>();
  auto* for_hook = new SharedLiveness(record);
  napi_status status = napi_add_env_cleanup_hook(env, mark_dead_at_cleanup, for_hook);
  if (status != napi_ok) {
    delete for_hook;
    return AddonError::failed_call(status, "Failed to add the environment cleanup hook");
  }
  auto* for_calls = new SharedLiveness(record);
  status = napi_set_instance_data(env, for_calls, drop_instance_data, nullptr);
  if (status != napi_ok) {
    delete for_calls;
    return AddonError::failed_call(status, "Failed to set the environment's instance data");
  }
  return record;
}

Result<std::shared_ptr<EnvLiveness>, AddonError> env_liveness(napi_env env) {
  void* data = nullptr;
  const napi_status status = napi_get_instance_data(env, &data);
  if (status != napi_ok || data == nullptr) {
    return AddonError(status != napi_ok ? ErrorStatus::from_napi_status(status)
                                        : ErrorStatus(ErrorStatus::GenericFailure),
                      "Failed to get the environment's instance data");
  }
  return *static_cast<SharedLiveness*>(data);
}

}  // namespace dirtally::binding
