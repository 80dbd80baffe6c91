#pragma once

#include <string>
#include <string_view>

namespace dirtally::text {

// `bytes` as a quoted, escaped text in which every byte is visible, for a value that may not be
// valid UTF-8. Between two double quotes:
// - the escapes \" \' \\ \n \r \t and \0 for those characters (both quote characters are escaped,
//   as a debug form of a string does for each character on its own);
// - \u{..} with the code point in lower-case hexadecimal, without leading zeros, for every other
//   control character (U+0001 to U+001F, U+007F to U+009F);
// - \x and two upper-case hexadecimal digits for each byte that is not part of a well-formed UTF-8
//   sequence;
// - every other character as it is. Characters that are not controls are never escaped, whether
//   or not they print (format characters, separators, combining marks).
std::string debug_form(std::string_view bytes);

}  // namespace dirtally::text
