#pragma once

#include <string_view>
#include <vector>

namespace dirtally::text {

// The fields of `text` between the `separator` bytes, empty ones included ("a,,b" has three).
// The views point into `text`.
std::vector<std::string_view> split_fields(std::string_view text, char separator);

// Whether one of the fields of `list` between the `separator` bytes equals `field`.
bool has_field(std::string_view list, char separator, std::string_view field);

// `text` without the ASCII white space (blank, tab, line feed, carriage return, form feed,
// vertical tab) at its start and end.
std::string_view trim_ascii_whitespace(std::string_view text) noexcept;

}  // namespace dirtally::text
