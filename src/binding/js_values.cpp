#include "binding/js_values.h"

#include <cstdint>

namespace dirtally::binding {

AddonError status_error(napi_status status, const char* reason) {
  return AddonError(ErrorStatus::from_napi_status(status), reason);
}

Result<napi_value, AddonError> make_bigint_from_total(napi_env env, ByteTotal total) {
  const std::uint64_t words[2] = {low_word(total), high_word(total)};
  const std::size_t word_count = words[1] != 0 ? 2 : 1;
  napi_value value = nullptr;
  const napi_status status = napi_create_bigint_words(env, 0, word_count, words, &value);
  if (status != napi_ok) return status_error(status, "Failed to create a BigInt");
  return value;
}

Result<napi_value, AddonError> make_number(napi_env env, double number) {
  napi_value value = nullptr;
  const napi_status status = napi_create_double(env, number, &value);
  if (status != napi_ok) return status_error(status, "Failed to create a number");
  return value;
}

}  // namespace dirtally::binding
