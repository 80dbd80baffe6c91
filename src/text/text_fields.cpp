/*
 * Splits, searches and trims text without copying characters: the views returned point into the
 * caller's text, which must outlive them.
 */
#include "text/text_fields.h"

namespace dirtally::text {

std::vector<std::string_view> split_fields(std::string_view text, char separator) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      // The last field is added even when empty: "a,,b" gives "a", "", "b", "a," gives "a", "",
      // and empty text gives one empty field.
      fields.push_back(text.substr(start));
      return fields;
    }
    fields.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

bool has_field(std::string_view list, char separator, std::string_view field) {
  for (const std::string_view candidate : split_fields(list, separator)) {
    if (candidate == field) {
      return true;
    }
  }
  return false;
}

std::string_view trim_ascii_whitespace(std::string_view text) noexcept {
  constexpr std::string_view kWhitespace = " \t\n\r\f\v";
  const std::size_t first = text.find_first_not_of(kWhitespace);
  if (first == std::string_view::npos) {
    return {};
  }
  const std::size_t last = text.find_last_not_of(kWhitespace);
  // For "  ab ", first is 2 and last is 3, so two characters are kept.
  return text.substr(first, last - first + 1);
}

}  // namespace dirtally::text
