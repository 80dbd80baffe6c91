#include "text/unsigned_decimal.h"

#include <charconv>
#include <system_error>

namespace dirtally::text {

std::string_view unsigned_decimal_error_reason(UnsignedDecimalError error) noexcept {
  switch (error) {
    case UnsignedDecimalError::kEmpty: return "cannot parse integer from empty string";
    case UnsignedDecimalError::kInvalidDigit: return "invalid digit found in string";
    case UnsignedDecimalError::kTooLarge: return "number too large to fit in target type";
  }
  return "invalid digit found in string";
}

Result<std::uint64_t, UnsignedDecimalError> parse_unsigned_decimal(std::string_view text) noexcept {
  if (text.empty()) {
    return UnsignedDecimalError::kEmpty;
  }
  // std::from_chars takes no sign for an unsigned type, so only the "+" is handled here; a "+"
  // with nothing after it has no digit to stand for and counts as an invalid digit.
  std::string_view digits = text;
  if (digits.front() == '+') {
    digits.remove_prefix(1);
    if (digits.empty()) {
      return UnsignedDecimalError::kInvalidDigit;
    }
  }
  std::uint64_t value = 0;
  const char* const end = digits.data() + digits.size();
  const auto [stop, status] = std::from_chars(digits.data(), end, value, 10);
  // from_chars stops at the first byte that is not a digit, also when the digits before it
  // overflow; such a byte decides the reason before the size does.
  if (status == std::errc::invalid_argument || stop != end) {
    return UnsignedDecimalError::kInvalidDigit;
  }
  if (status == std::errc::result_out_of_range) {
    return UnsignedDecimalError::kTooLarge;
  }
  return value;
}

}  // namespace dirtally::text
