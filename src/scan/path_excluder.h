#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace dirtally::scan {

// du's --exclude: a path is excluded when a pattern matches the whole path, or any tail of it
// that follows a `/` (so a pattern without a `/` matches a name, and `c/f` matches `a/c/f`), with
// fnmatch's flags 0 (see shell_pattern.h: `*` and `?` match `/` and a leading dot too).
//
// Built to stay cheap with many patterns: the plain ones (no wildcard byte) sit in a hash set, and
// only the tails that have at most as many slashes as the longest of them are looked up; the
// others are filed under the plain bytes they must end with (or, failing that, begin with, or
// contain), so a path meets only the few whose ending (beginning, or some run of bytes) it shares.
// Immutable once made: the workers of a scan share it without locks.
class PathExcluder {
 public:
  PathExcluder() = default;
  // Patterns must not hold a NUL byte; an empty pattern matches nothing.
  explicit PathExcluder(std::vector<std::string> patterns);

  [[nodiscard]] bool empty() const noexcept { return literals_.empty() && wildcards_.empty(); }
  // Whether `excludes` must be given the whole path; when not, the name alone is enough (every
  // pattern is plain, without a slash).
  [[nodiscard]] bool needs_whole_path() const noexcept {
    return !wildcards_.empty() || most_literal_slashes_ != 0;
  }
  // `path` as du forms it (the root as given, trailing slashes cut, then `/name` per level). Once
  // `stop` is set the answer is true: the caller is giving up on the walk anyway.
  [[nodiscard]] bool excludes(std::string_view path, const std::atomic<bool>& stop) const;

 private:
  static constexpr std::size_t kKeyBytes = 8;
  struct Wildcard {
    std::string pattern;
    std::string needed;  // a plain run every match contains
  };
  // Lookups by string_view, without a copy of the key.
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const noexcept {
      return std::hash<std::string_view>{}(key);
    }
  };
  using Index = std::unordered_map<std::string, std::vector<std::size_t>, KeyHash, std::equal_to<>>;

  [[nodiscard]] bool literal_matches(std::string_view path) const;
  [[nodiscard]] bool any_tail_matches(const Wildcard& wildcard, std::string_view path,
                                      const std::atomic<bool>& stop, bool& stopped) const;

  std::unordered_set<std::string, KeyHash, std::equal_to<>> literals_;
  std::size_t most_literal_slashes_ = 0;
  std::vector<Wildcard> wildcards_;
  // Patterns by their plain ending (at most kKeyBytes), and the lengths of those endings in use.
  Index by_ending_;
  std::vector<std::size_t> ending_lengths_;
  // Patterns with no plain ending, by their plain beginning.
  Index by_beginning_;
  std::vector<std::size_t> beginning_lengths_;
  // Patterns that begin and end with a wildcard, by the first bytes of a plain run every match
  // contains (at most kInsideKeyBytes), and the lengths of those keys in use.
  static constexpr std::size_t kInsideKeyBytes = 4;
  Index by_inside_;
  std::vector<std::size_t> inside_lengths_;
  // Patterns with no plain bytes to file them under.
  std::vector<std::size_t> unanchored_;
};

// The root without its trailing slashes, what du names the entries below it from ("a//" gives
// "a/x"); "/" gives the empty text, so its entries are "/x".
std::string du_root_base(const std::string& root);

// What patterns are matched against for the root itself: the root as given, or "a/" for "a//",
// as du matches it.
std::string du_root_as_matched(const std::string& root);

}  // namespace dirtally::scan
