#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace dirtally::text {

// What starts at one position of a byte string read as UTF-8: a well-formed character, or an
// ill-formed maximal subpart (the lead byte and the continuation bytes that fit it, up to the first
// byte that does not; a byte that cannot start a character is a subpart of its own), or a sequence
// that was well-formed until the end of the bytes cut it short. Overlong forms, surrogates and code
// points above U+10FFFF are ill-formed. Every reader of UTF-8 in the add-on uses this one rule.
struct Utf8Scan {
  enum class Kind : unsigned char { Character, IllFormed, Truncated };
  Kind kind;
  std::size_t length;   // bytes taken: 1 to 4 for a character, 1 to 3 otherwise
  char32_t code_point;  // for a character only
};

// `position` must be below `bytes.size()`.
Utf8Scan scan_utf8(std::string_view bytes, std::size_t position) noexcept;

// The first place where bytes stop being well-formed UTF-8.
struct Utf8Violation {
  // The byte index at which the ill-formed sequence starts; every byte before it is well-formed.
  std::size_t index;
  // The length of the ill-formed sequence (1 to 3): its lead byte and the continuation bytes
  // that fit it, up to the first byte that does not. Absent when the end of the bytes cuts off a
  // sequence that was well-formed so far.
  std::optional<std::size_t> length;
};

// Nothing for well-formed UTF-8, else the first violation.
std::optional<Utf8Violation> find_utf8_violation(std::string_view bytes) noexcept;

inline bool is_valid_utf8(std::string_view bytes) noexcept { return !find_utf8_violation(bytes); }

// "invalid utf-8 sequence of <length> bytes from index <index>", or for a sequence cut off at the
// end "incomplete utf-8 byte sequence from index <index>".
std::string utf8_violation_reason(const Utf8Violation& violation);

// UTF-8 text from arbitrary bytes: well-formed UTF-8 is copied unchanged and every maximal
// ill-formed subsequence becomes one U+FFFD, as the Unicode Standard recommends (the practice
// TextDecoder follows).
std::string lossy_utf8(std::string_view bytes);

}  // namespace dirtally::text
