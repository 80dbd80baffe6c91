#include "text/debug_form.h"

#include <optional>

#include "text/utf8.h"

namespace dirtally::text {
namespace {

constexpr std::string_view kLowerHexDigits = "0123456789abcdef";
constexpr std::string_view kUpperHexDigits = "0123456789ABCDEF";

bool is_control(char32_t code_point) noexcept {
  return code_point <= 0x1F || (code_point >= 0x7F && code_point <= 0x9F);
}

void append_code_point_escape(std::string& out, char32_t code_point) {
  out += "\\u{";
  bool leading = true;
  for (int shift = 28; shift >= 0; shift -= 4) {
    const char32_t digit = (code_point >> shift) & 0xFu;
    if (leading && digit == 0 && shift != 0) {
      continue;
    }
    leading = false;
    out += kLowerHexDigits[digit];
  }
  out += '}';
}

void append_byte_escape(std::string& out, unsigned char byte) {
  out += "\\x";
  out += kUpperHexDigits[byte >> 4];
  out += kUpperHexDigits[byte & 0xFu];
}

// Appends `code_point`, whose UTF-8 form is `encoded`, escaped where it needs to be.
void append_character(std::string& out, std::string_view encoded, char32_t code_point) {
  switch (code_point) {
    case U'"': out += "\\\""; return;
    case U'\'': out += "\\'"; return;
    case U'\\': out += "\\\\"; return;
    case U'\n': out += "\\n"; return;
    case U'\r': out += "\\r"; return;
    case U'\t': out += "\\t"; return;
    case U'\0': out += "\\0"; return;
    default: break;
  }
  if (is_control(code_point)) {
    append_code_point_escape(out, code_point);
  } else {
    out += encoded;
  }
}

}  // namespace

std::string debug_form(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + 2);
  out += '"';
  std::size_t position = 0;
  while (position < bytes.size()) {
    const Utf8Scan scan = scan_utf8(bytes, position);
    if (scan.kind != Utf8Scan::Kind::Character) {
      // A byte that starts no well-formed sequence is shown alone; the bytes after it are looked
      // at afresh, and a continuation byte never starts a sequence, so a broken sequence shows
      // each of its bytes in turn.
      append_byte_escape(out, static_cast<unsigned char>(bytes[position]));
      ++position;
      continue;
    }
    append_character(out, bytes.substr(position, scan.length), scan.code_point);
    position += scan.length;
  }
  out += '"';
  return out;
}

}  // namespace dirtally::text
