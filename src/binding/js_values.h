#pragma once

#include <node_api.h>

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "binding/addon_error.h"
#include "binding/status_checks.h"
#include "common/byte_total.h"
#include "common/result.h"

namespace dirtally::binding {

// The first N arguments of a native call: InvalidArg `too_few` when it was given fewer, so every
// slot holds a value the caller passed.
template <std::size_t N>
Result<std::array<napi_value, N>, AddonError> read_arguments(napi_env env, napi_callback_info info,
                                                             const char* too_few) {
  std::size_t argc = N;
  std::array<napi_value, N> argv{};
  RETURN_IF_FAILED(napi_get_cb_info(env, info, &argc, argv.data(), nullptr, nullptr),
                   "Failed to initialize napi function call.");
  if (argc < N) return AddonError(ErrorStatus::InvalidArg, too_few);
  return argv;
}

// Small constructors and readers of JavaScript values, each status checked; the failing step
// becomes the error. JavaScript thread only.
Result<napi_value, AddonError> make_bigint(napi_env env, ByteTotal total);
Result<napi_value, AddonError> make_number(napi_env env, double number);
Result<napi_value, AddonError> make_string(napi_env env, std::string_view utf8);

// An external that holds a shared reference to `object`, tagged with `tag` (so no other external
// is ever read as one), dropping the reference when it is collected. `what` names it in errors.
Result<napi_value, AddonError> make_shared_external(napi_env env, std::shared_ptr<void> object,
                                                    const napi_type_tag& tag, const char* what);

// The object behind an external that make_shared_external made with `tag`; InvalidArg
// "Not a <what>" for any other value.
Result<std::shared_ptr<void>, AddonError> read_shared_external(napi_env env, napi_value value,
                                                               const napi_type_tag& tag,
                                                               const char* what);

}  // namespace dirtally::binding
