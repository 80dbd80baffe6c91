#include "binding/js_values.h"

#include <cstdint>

#include "binding/status_checks.h"

namespace dirtally::binding {
namespace {

using SharedObject = std::shared_ptr<void>;

void drop_shared_object(napi_env /*env*/, void* data, void* /*hint*/) noexcept {
  delete static_cast<SharedObject*>(data);
}

}  // namespace

Result<napi_value, AddonError> make_bigint(napi_env env, ByteTotal total) {
  const std::uint64_t words[2] = {low_word(total), high_word(total)};
  const std::size_t word_count = words[1] != 0 ? 2 : 1;
  napi_value value = nullptr;
  // The total is 128 bits wide; the reason keeps the text that getFolderSize's callers know.
  RETURN_IF_FAILED(napi_create_bigint_words(env, 0, word_count, words, &value),
                   "Failed to create BigInt from u64");
  return value;
}

Result<napi_value, AddonError> make_number(napi_env env, double number) {
  napi_value value = nullptr;
  RETURN_IF_FAILED(napi_create_double(env, number, &value), "Failed to create a number");
  return value;
}

Result<napi_value, AddonError> make_string(napi_env env, std::string_view utf8) {
  napi_value value = nullptr;
  RETURN_IF_FAILED(napi_create_string_utf8(env, utf8.data(), utf8.size(), &value),
                   "Failed to create a string");
  return value;
}

Result<napi_value, AddonError> make_shared_external(napi_env env, std::shared_ptr<void> object,
                                                    const napi_type_tag& tag, const char* what) {
  auto holder = std::make_unique<SharedObject>(std::move(object));
  napi_value external = nullptr;
  RETURN_IF_FAILED(napi_create_external(env, holder.get(), drop_shared_object, nullptr, &external),
                   std::string("Failed to create the ") + what);
  static_cast<void>(holder.release());  // the external's finaliser frees it
  RETURN_IF_FAILED(napi_type_tag_object(env, external, &tag),
                   std::string("Failed to tag the ") + what);
  return external;
}

Result<std::shared_ptr<void>, AddonError> read_shared_external(napi_env env, napi_value value,
                                                               const napi_type_tag& tag,
                                                               const char* what) {
  bool tagged = false;
  const napi_status checked = napi_check_object_type_tag(env, value, &tag, &tagged);
  if (checked != napi_ok || !tagged) {
    return AddonError(ErrorStatus::InvalidArg, std::string("Not a ") + what);
  }
  void* data = nullptr;
  RETURN_IF_FAILED(napi_get_value_external(env, value, &data),
                   std::string("Failed to read the ") + what);
  return *static_cast<SharedObject*>(data);
}

}  // namespace dirtally::binding
