// text::debug_form of any bytes: the reference form; a quoted text that is valid UTF-8, holds no
// raw control character and no bare quote or backslash, and reads back to exactly the original
// bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "reference_utf8.h"
#include "text/debug_form.h"

namespace {

void fail(const char* what) {
  std::fprintf(stderr, "debug_form: %s\n", what);
  std::abort();
}

std::optional<unsigned> hex_value(char digit, bool upper_case) {
  if (digit >= '0' && digit <= '9') return static_cast<unsigned>(digit - '0');
  const char a = upper_case ? 'A' : 'a';
  if (digit >= a && digit <= a + 5) return static_cast<unsigned>(digit - a + 10);
  return std::nullopt;
}

void append_utf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    fail("a \\u{} escape names a code point that is no control character");
  }
}

bool is_control(char32_t code_point) {
  return code_point <= 0x1F || (code_point >= 0x7F && code_point <= 0x9F);
}

// The bytes that a debug form stands for; fails on anything that is not one.
std::string read_back(std::string_view form) {
  if (form.size() < 2 || form.front() != '"' || form.back() != '"')
    fail("not between double quotes");
  const std::string_view body = form.substr(1, form.size() - 2);
  std::string bytes;
  std::size_t i = 0;
  while (i < body.size()) {
    const char c = body[i];
    if (c == '"') fail("a bare double quote inside");
    if (c != '\\') {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || byte == 0x7F) fail("a raw control character");
      // C1 controls are two bytes: C2 80 to C2 9F.
      if (byte == 0xC2 && i + 1 < body.size() && static_cast<unsigned char>(body[i + 1]) <= 0x9F) {
        fail("a raw C1 control character");
      }
      bytes += c;
      ++i;
      continue;
    }
    if (i + 1 >= body.size()) fail("a backslash at the end");
    const char kind = body[i + 1];
    i += 2;
    switch (kind) {
      case '"': bytes += '"'; continue;
      case '\'': bytes += '\''; continue;
      case '\\': bytes += '\\'; continue;
      case 'n': bytes += '\n'; continue;
      case 'r': bytes += '\r'; continue;
      case 't': bytes += '\t'; continue;
      case '0': bytes += '\0'; continue;
      case 'x': {
        if (i + 2 > body.size()) fail("a cut \\x escape");
        const auto high = hex_value(body[i], true);
        const auto low = hex_value(body[i + 1], true);
        if (!high || !low) fail("\\x without two upper-case hexadecimal digits");
        bytes += static_cast<char>(*high * 16 + *low);
        i += 2;
        continue;
      }
      case 'u': {
        if (i >= body.size() || body[i] != '{') fail("\\u without {");
        ++i;
        char32_t code_point = 0;
        std::size_t digits = 0;
        while (i < body.size() && body[i] != '}') {
          const auto digit = hex_value(body[i], false);
          if (!digit) fail("\\u{} with a digit that is not lower-case hexadecimal");
          if (digits == 0 && *digit == 0 && i + 1 < body.size() && body[i + 1] != '}') {
            fail("\\u{} with a leading zero");
          }
          code_point = code_point * 16 + *digit;
          ++digits;
          ++i;
        }
        if (i >= body.size() || digits == 0 || digits > 6) fail("a malformed \\u{} escape");
        ++i;
        if (!is_control(code_point)) fail("\\u{} used for a character that is no control");
        if (code_point == 0 || code_point == '\t' || code_point == '\n' || code_point == '\r') {
          fail("\\u{} used where a short escape exists");
        }
        append_utf8(bytes, code_point);
        continue;
      }
      default: fail("an unknown escape");
    }
  }
  return bytes;
}

// The debug form written plainly: per well-formed sequence, its short escape, a \u{..} escape
// for a control character, or the sequence as it is; per byte that starts none, \xHH.
std::string reference_debug_form(std::string_view bytes) {
  static constexpr char kUpperHex[] = "0123456789ABCDEF";
  static constexpr char kLowerHex[] = "0123456789abcdef";
  std::string form = "\"";
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t length =
        dirtally::fuzz::sequence_length_by_shape(static_cast<unsigned char>(bytes[i]));
    if (length == 0 || i + length > bytes.size() ||
        !dirtally::fuzz::is_one_well_formed_sequence(bytes.substr(i, length))) {
      const auto byte = static_cast<unsigned char>(bytes[i]);
      form += "\\x";
      form += kUpperHex[byte >> 4];
      form += kUpperHex[byte & 0xF];
      ++i;
      continue;
    }
    const std::string_view sequence = bytes.substr(i, length);
    i += length;
    // Controls and the characters with short escapes are one or two bytes long; for a longer
    // sequence the lead byte alone is enough to tell that it is neither.
    char32_t code_point = static_cast<unsigned char>(sequence[0]);
    if (length == 2) code_point = ((code_point & 0x1F) << 6) | (sequence[1] & 0x3F);
    switch (code_point) {
      case '"': form += "\\\""; continue;
      case '\'': form += "\\'"; continue;
      case '\\': form += "\\\\"; continue;
      case '\n': form += "\\n"; continue;
      case '\r': form += "\\r"; continue;
      case '\t': form += "\\t"; continue;
      case '\0': form += "\\0"; continue;
      default: break;
    }
    if (length <= 2 && is_control(code_point)) {
      form += "\\u{";
      if (code_point >= 0x10) form += kLowerHex[code_point >> 4];
      form += kLowerHex[code_point & 0xF];
      form += '}';
      continue;
    }
    form += sequence;
  }
  form += '"';
  return form;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string form = dirtally::text::debug_form(bytes);
  if (!dirtally::fuzz::reference_is_valid_utf8(form)) fail("the form is not valid UTF-8");
  if (read_back(form) != bytes) fail("the form does not read back to the bytes");
  if (form != reference_debug_form(bytes)) fail("differs from the reference form");
  return 0;
}
