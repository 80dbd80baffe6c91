/*
 * Matches a pattern against a text in one loop with two positions and a single saved resume point,
 * with no recursion and no allocation. match_shell_pattern reads the pattern as it goes; at a `[`
 * it calls match_set, which parses the set, asks in_class about named classes and reports where
 * the set ends. Whatever fails to match falls through to one place at the loop's end, which
 * rewinds to the last `*` or gives up. The caller's `stop` flag is the only shared state, and it
 * is only read.
 */
#include "scan/shell_pattern.h"

#include <cctype>
#include <cstddef>
#include <cstring>

namespace dirtally::scan {
namespace {

// A match that ends in fewer steps than this never reads the flag, so it cannot answer Stopped.
constexpr std::size_t kStepsBetweenStopChecks = 4096;

bool in_class(std::string_view name, unsigned char byte) noexcept {
  // The byte arrives unsigned because the <cctype> functions are undefined for negative values
  // other than EOF.
  const int c = byte;
  if (name == "alpha") return std::isalpha(c) != 0;
  if (name == "digit") return std::isdigit(c) != 0;
  if (name == "alnum") return std::isalnum(c) != 0;
  if (name == "upper") return std::isupper(c) != 0;
  if (name == "lower") return std::islower(c) != 0;
  if (name == "space") return std::isspace(c) != 0;
  if (name == "blank") return c == ' ' || c == '\t';
  if (name == "punct") return std::ispunct(c) != 0;
  if (name == "print") return std::isprint(c) != 0;
  if (name == "graph") return std::isgraph(c) != 0;
  if (name == "cntrl") return std::iscntrl(c) != 0;
  if (name == "xdigit") return std::isxdigit(c) != 0;
  return false;
}

// The set starting at pattern[at] == '['. Returns the index just past its ']' and whether `byte`
// is in it, or npos when the set has no closing ']' (the '[' is then a plain byte).
std::size_t match_set(std::string_view pattern, std::size_t at, unsigned char byte,
                      bool& member) noexcept {
  std::size_t i = at + 1;
  bool negated = false;
  if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) {
    negated = true;
    ++i;
  }
  bool found = false;
  // A `]` in first place, after any negation, is a member and not the end: `[]a]` holds `]` and
  // `a`.
  bool first = true;
  while (i < pattern.size()) {
    unsigned char low = static_cast<unsigned char>(pattern[i]);
    if (low == ']' && !first) {
      member = found != negated;
      return i + 1;
    }
    first = false;
    if (low == '[' && i + 1 < pattern.size() && pattern[i + 1] == ':') {
      const std::size_t end = pattern.find(":]", i + 2);
      // Without a closing `:]` the `[` falls through and counts as an ordinary member.
      if (end != std::string_view::npos) {
        if (in_class(pattern.substr(i + 2, end - i - 2), byte)) found = true;
        i = end + 2;
        continue;
      }
    }
    // The escaped byte is read after the test for the closing `]`, so `[\]]` holds a `]`.
    if (low == '\\' && i + 1 < pattern.size()) low = static_cast<unsigned char>(pattern[++i]);
    ++i;
    unsigned char high = low;
    // A `-` just before the `]` is a plain member: `[a-]` holds `a` and `-`. A reversed range such
    // as `[c-a]` holds nothing.
    if (i + 1 < pattern.size() && pattern[i] == '-' && pattern[i + 1] != ']') {
      high = static_cast<unsigned char>(pattern[i + 1]);
      i += 2;
      if (high == '\\' && i < pattern.size()) high = static_cast<unsigned char>(pattern[i++]);
    }
    if (low <= byte && byte <= high) found = true;
  }
  return std::string_view::npos;
}

}  // namespace

bool has_wildcard(std::string_view pattern) noexcept {
  return pattern.find_first_of("*?[\\") != std::string_view::npos;
}

PatternMatch match_shell_pattern(std::string_view pattern, std::string_view text,
                                 const std::atomic<bool>& stop) noexcept {
  std::size_t p = 0;
  std::size_t t = 0;
  // Where to resume after the last `*`: the pattern just past it, and the text it then covers.
  std::size_t star_p = std::string_view::npos;
  std::size_t star_t = 0;
  std::size_t steps = 0;
  // Both must be used up. When the text ends first, only `*` can still be consumed; any other
  // pattern byte counts as a mismatch.
  while (t < text.size() || p < pattern.size()) {
    if (++steps % kStepsBetweenStopChecks == 0 && stop.load(std::memory_order_relaxed))
      return PatternMatch::Stopped;
    if (p < pattern.size()) {
      const char c = pattern[p];
      if (c == '*') {
        while (p < pattern.size() && pattern[p] == '*') ++p;
        // The new `*` starts by covering nothing and replaces the earlier one, which need not be
        // retried: it took the shortest text that fits, leaving the most for this one.
        star_p = p;
        star_t = t;
        continue;
      }
      if (t < text.size()) {
        const auto byte = static_cast<unsigned char>(text[t]);
        if (c == '?') {
          ++p;
          ++t;
          continue;
        }
        if (c == '[') {
          bool member = false;
          const std::size_t past = match_set(pattern, p, byte, member);
          if (past != std::string_view::npos) {
            if (member) {
              p = past;
              ++t;
              continue;
            }
          } else if (byte == '[') {
            ++p;
            ++t;
            continue;
          }
        } else {
          // A backslash that ends the pattern has nothing to escape and is compared as itself.
          std::size_t q = p;
          if (c == '\\' && q + 1 < pattern.size()) ++q;
          if (static_cast<unsigned char>(pattern[q]) == byte) {
            p = q + 1;
            ++t;
            continue;
          }
        }
      }
    }
    // A mismatch: the last `*` covers one more byte, or nothing can match.
    if (star_p == std::string_view::npos || star_t >= text.size()) return PatternMatch::Differs;
    // For `*ab` on `aab`, `a` fits, `b` meets the second `a`, so both positions return to 1 and
    // `ab` fits the rest.
    p = star_p;
    t = ++star_t;
  }
  return PatternMatch::Matches;
}

}  // namespace dirtally::scan
