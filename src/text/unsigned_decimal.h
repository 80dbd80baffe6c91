#pragma once

#include <cstdint>
#include <string_view>

#include "common/result.h"

namespace dirtally::text {

// Why a text is not an unsigned 64-bit decimal number.
enum class UnsignedDecimalError {
  kEmpty,         // the text is empty
  kInvalidDigit,  // a byte other than an ASCII digit after the optional leading "+"
  kTooLarge,      // digits only, above 18446744073709551615
};

// The fixed reason text of `error`, as it appears in the worker-count failure text.
std::string_view unsigned_decimal_error_reason(UnsignedDecimalError error) noexcept;

// Parses an optional leading "+" followed by one or more ASCII digits (leading zeros allowed) into
// an unsigned 64-bit value. Nothing else is accepted: no blanks, no "-", no separators. Any byte
// that is not a digit makes the text an invalid digit, even when the digits before it are already
// too large.
Result<std::uint64_t, UnsignedDecimalError> parse_unsigned_decimal(std::string_view text) noexcept;

}  // namespace dirtally::text
