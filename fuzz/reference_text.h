#pragma once

// Plain references for the outside texts the probes read, written from their rules rather than
// with the project's own field helpers: unsigned decimal numbers, lines and fields cut one byte at
// a time, and the octal escapes the kernel writes into mountinfo paths.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dirtally::fuzz {

enum class DecimalVerdict { kNumber, kEmpty, kInvalidDigit, kTooLarge };

struct ReferenceDecimal {
  DecimalVerdict verdict = DecimalVerdict::kEmpty;
  std::uint64_t value = 0;
};

// An optional "+", then one or more ASCII digits, at most 18446744073709551615; a byte that is not
// a digit decides before the size does.
inline ReferenceDecimal reference_unsigned_decimal(std::string_view text) {
  if (text.empty()) return {DecimalVerdict::kEmpty, 0};
  std::string_view digits = text;
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return {DecimalVerdict::kInvalidDigit, 0};
  for (const char c : digits) {
    if (c < '0' || c > '9') return {DecimalVerdict::kInvalidDigit, 0};
  }
  // Compared as decimal text, so that the reference itself cannot overflow.
  const std::size_t first_significant = digits.find_first_not_of('0');
  const std::string_view significant = first_significant == std::string_view::npos
                                           ? std::string_view()
                                           : digits.substr(first_significant);
  constexpr std::string_view kLargest = "18446744073709551615";
  if (significant.size() > kLargest.size() ||
      (significant.size() == kLargest.size() && significant > kLargest)) {
    return {DecimalVerdict::kTooLarge, 0};
  }
  std::uint64_t value = 0;
  for (const char c : significant) value = value * 10 + static_cast<std::uint64_t>(c - '0');
  return {DecimalVerdict::kNumber, value};
}

inline std::optional<std::uint64_t> reference_number(std::string_view text) {
  const ReferenceDecimal decimal = reference_unsigned_decimal(text);
  if (decimal.verdict != DecimalVerdict::kNumber) return std::nullopt;
  return decimal.value;
}

// The pieces of `text` between `separator` bytes, empty ones included.
inline std::vector<std::string_view> reference_pieces(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == separator) {
      pieces.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return pieces;
}

// How the kernel writes a path into mountinfo: each blank, tab, line feed and backslash as a
// backslash and three octal digits.
inline std::string kernel_mangled(std::string_view path) {
  std::string mangled;
  for (const char c : path) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\\') {
      const auto byte = static_cast<unsigned char>(c);
      mangled += '\\';
      mangled += static_cast<char>('0' + (byte >> 6));
      mangled += static_cast<char>('0' + ((byte >> 3) & 7));
      mangled += static_cast<char>('0' + (byte & 7));
    } else {
      mangled += c;
    }
  }
  return mangled;
}

// A mountinfo path field read back: "\ooo" of a byte's value is that byte, anything else as is.
inline std::string reference_unmangled(std::string_view field) {
  std::string path;
  std::size_t i = 0;
  while (i < field.size()) {
    if (field[i] == '\\' && field.size() - i >= 4) {
      int value = 0;
      bool octal = true;
      for (std::size_t k = 1; k <= 3; ++k) {
        const char d = field[i + k];
        if (d < '0' || d > '7') octal = false;
        value = value * 8 + (d - '0');
      }
      if (octal && value <= 0xFF) {
        path += static_cast<char>(value);
        i += 4;
        continue;
      }
    }
    path += field[i];
    ++i;
  }
  return path;
}

}  // namespace dirtally::fuzz
