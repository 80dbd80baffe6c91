#include "binding/js_values.h"

#include <cstdint>

namespace dirtally::binding {

Result<napi_value, AddonError> make_bigint_from_total(napi_env env, ByteTotal total) {
  const std::uint64_t words[2] = {low_word(total), high_word(total)};
  const std::size_t word_count = words[1] != 0 ? 2 : 1;
  napi_value value = nullptr;
  const napi_status status = napi_create_bigint_words(env, 0, word_count, words, &value);
  if (status != napi_ok) return AddonError::failed_call(status, "Failed to create a BigInt");
  return value;
}

Result<napi_value, AddonError> make_number(napi_env env, double number) {
  napi_value value = nullptr;
  const napi_status status = napi_create_double(env, number, &value);
  if (status != napi_ok) return AddonError::failed_call(status, "Failed to create a number");
  return value;
}

Result<void*, AddonError> read_tagged_external(napi_env env, napi_value value,
                                               const napi_type_tag& tag, const char* what) {
  bool tagged = false;
  const napi_status checked = napi_check_object_type_tag(env, value, &tag, &tagged);
  if (checked != napi_ok || !tagged)
    return AddonError(ErrorStatus::InvalidArg, std::string("Not a ") + what);
  void* data = nullptr;
  const napi_status read = napi_get_value_external(env, value, &data);
  if (read != napi_ok)
    return AddonError::failed_call(read, std::string("Failed to read the ") + what);
  return data;
}

}  // namespace dirtally::binding
