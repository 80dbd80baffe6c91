#pragma once

#include <atomic>
#include <string_view>

namespace dirtally::scan {

// How one shell pattern compared with one text.
enum class PatternMatch : unsigned char { Matches, Differs, Stopped };

// fnmatch(3) with flags 0, on bytes: `*` matches any run of bytes, `/` and a leading dot
// included; `?` any one byte; `[...]` a set (`!` or `^` first negates it, ranges, the classes
// `[:alpha:]` and the others of the C locale, backslash escapes); a backslash makes the next byte
// plain; a `[` without its `]` is a plain byte. The match backtracks only to the last `*`, so it
// takes at most pattern x text steps, never an exponential number; `stop` is looked at every few
// thousand steps, and once it is set the answer is Stopped.
PatternMatch match_shell_pattern(std::string_view pattern, std::string_view text,
                                 const std::atomic<bool>& stop) noexcept;

// Whether `pattern` holds a byte that fnmatch treats specially (`*`, `?`, `[`, a backslash).
bool has_wildcard(std::string_view pattern) noexcept;

}  // namespace dirtally::scan
