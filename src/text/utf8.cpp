#include "text/utf8.h"

#include <string>

namespace dirtally::text {
namespace {

struct LeadByte {
  std::size_t length;         // 0 when the byte cannot start a character
  char32_t payload;           // the bits of the lead byte that belong to the code point
  unsigned char second_low;   // the range allowed for the second byte, narrowed to exclude overlong
  unsigned char second_high;  // forms, surrogates and code points above U+10FFFF
};

constexpr LeadByte lead_byte(unsigned char byte) noexcept {
  if (byte < 0x80) return {1, byte, 0, 0};
  if (byte >= 0xC2 && byte <= 0xDF) return {2, char32_t{byte} & 0x1Fu, 0x80, 0xBF};
  if (byte == 0xE0) return {3, char32_t{byte} & 0x0Fu, 0xA0, 0xBF};
  if (byte == 0xED) return {3, char32_t{byte} & 0x0Fu, 0x80, 0x9F};
  if (byte >= 0xE1 && byte <= 0xEF) return {3, char32_t{byte} & 0x0Fu, 0x80, 0xBF};
  if (byte == 0xF0) return {4, char32_t{byte} & 0x07u, 0x90, 0xBF};
  if (byte >= 0xF1 && byte <= 0xF3) return {4, char32_t{byte} & 0x07u, 0x80, 0xBF};
  if (byte == 0xF4) return {4, char32_t{byte} & 0x07u, 0x80, 0x8F};
  return {0, 0, 0, 0};
}

}  // namespace

Utf8Scan scan_utf8(std::string_view bytes, std::size_t position) noexcept {
  const LeadByte lead = lead_byte(static_cast<unsigned char>(bytes[position]));
  if (lead.length == 0) return {Utf8Scan::Kind::IllFormed, 1, 0};
  char32_t code_point = lead.payload;
  for (std::size_t offset = 1; offset < lead.length; ++offset) {
    if (position + offset >= bytes.size()) return {Utf8Scan::Kind::Truncated, offset, 0};
    const auto byte = static_cast<unsigned char>(bytes[position + offset]);
    const unsigned char low = offset == 1 ? lead.second_low : 0x80;
    const unsigned char high = offset == 1 ? lead.second_high : 0xBF;
    if (byte < low || byte > high) return {Utf8Scan::Kind::IllFormed, offset, 0};
    code_point = (code_point << 6) | (char32_t{byte} & 0x3Fu);
  }
  return {Utf8Scan::Kind::Character, lead.length, code_point};
}

std::optional<Utf8Violation> find_utf8_violation(std::string_view bytes) noexcept {
  std::size_t index = 0;
  while (index < bytes.size()) {
    const Utf8Scan scan = scan_utf8(bytes, index);
    switch (scan.kind) {
      case Utf8Scan::Kind::Character: index += scan.length; continue;
      case Utf8Scan::Kind::IllFormed: return Utf8Violation{index, scan.length};
      case Utf8Scan::Kind::Truncated: return Utf8Violation{index, std::nullopt};
    }
  }
  return std::nullopt;
}

std::string utf8_violation_reason(const Utf8Violation& violation) {
  if (!violation.length) {
    return "incomplete utf-8 byte sequence from index " + std::to_string(violation.index);
  }
  return "invalid utf-8 sequence of " + std::to_string(*violation.length) + " bytes from index " +
         std::to_string(violation.index);
}

std::string lossy_utf8(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string text;
  text.reserve(bytes.size());
  std::size_t position = 0;
  while (position < bytes.size()) {
    const Utf8Scan scan = scan_utf8(bytes, position);
    if (scan.kind == Utf8Scan::Kind::Character) {
      text.append(bytes.substr(position, scan.length));
    } else {
      text += kReplacement;
    }
    position += scan.length;
  }
  return text;
}

}  // namespace dirtally::text
