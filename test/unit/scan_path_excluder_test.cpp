#include "scan/path_excluder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "scan/shell_pattern.h"

namespace dirtally::scan {
namespace {

struct ExcludeCase {
  std::vector<std::string> patterns;
  const char* path;
  bool excluded;
};

// The answers GNU du 9.1 gives (observed with `du -a --exclude=PATTERN` on a tree a/{b,x,c/f}):
// the whole path or any tail after a `/`, fnmatch with flags 0, so `*` and `?` match a `/`.
TEST(PathExcluderTest, MatchesWholePathsAndTailsAsDuDoes) {
  const std::vector<ExcludeCase> cases = {
      {{}, "anything", false},
      {{"a"}, "a", true},
      {{"node_modules"}, "p/node_modules", true},
      {{"node_modules"}, "p/node_modules2", false},
      {{"node_modules"}, "p/Node_modules", false},
      {{"a/b"}, "a/b", true},
      {{"c/f"}, "a/c/f", true},
      {{"a/c/f"}, "a/c/f", true},
      {{"c"}, "a/c/f", false},  // a pattern matches a tail whole, not a leading directory
      {{"/x"}, "a/x", false},   // a tail starts after its slash
      {{"a/"}, "a/x", false},
      {{"a/"}, "a/", true},  // the root as given, one trailing slash kept
      {{"*/f"}, "a/c/f", true},
      {{"a*f"}, "a/c/f", true},  // `*` matches a slash
      {{"a?c"}, "a/c", true},    // and so does `?`
      {{"[^/]*"}, "a", true},
      {{"[!/]*"}, "a/b", true},
      {{"[/]f"}, "a/c/f", false},
      {{"*"}, "/", true},
      {{"c*"}, "a/c/f", true},
      {{"a/*"}, "a/.h", true},  // no special leading dot
      {{"*.o"}, "d/.hidden.o", true},
      {{"*.o"}, "d/main.c", false},
      {{"\\a"}, "a", true},
      {{"\\*"}, "d/*", true},
      {{"\\*"}, "d/x", false},
      {{"[abc]*"}, "d/beta", true},
      {{"[!abc]*"}, "beta", false},
      {{"[[:digit:]]x"}, "d/7x", true},
      {{"[[:digit:]]x"}, "d/ax", false},
      {{"[a-c]"}, "d/b", true},
      {{"[]]"}, "d/]", true},
      {{"a["}, "d/a[", true},  // an unclosed set is a plain byte
      {{""}, "x", false},
      {{"eng/a"}, "/tmp/eng/a", true},
      {{"/tmp/eng/a"}, "/tmp/eng/a", true},
      {{"x", "*.tmp", "y"}, "d/cache.tmp", true},
      {{"x", "*.tmp", "y"}, "d/y", true},
      {{"x", "*.tmp", "y"}, "d/z", false},
      {{"q*", "*r*", "s?t"}, "d/err/u", true},
      {{"q*", "*r*", "s?t"}, "d/uu/qa", true},
      {{"q*", "*r*", "s?t"}, "d/sxt", true},
      {{"q*", "*r*", "s?t"}, "d/sxtt", false},
      {{"\xc3\xa9*"}, "d/\xc3\xa9t\xc3\xa9", true},
      {{"*\xff"}, "d/bytes\xff", true},
  };
  const std::atomic<bool> running{false};
  for (const ExcludeCase& c : cases) {
    const PathExcluder excluder(c.patterns);
    EXPECT_EQ(excluder.excludes(c.path, running), c.excluded)
        << "path " << c.path << " with " << c.patterns.size() << " patterns, first "
        << (c.patterns.empty() ? "" : c.patterns[0]);
  }
}

// Whether one pattern matches the whole path or a tail, tried one tail after another.
bool reference_excludes(const std::string& pattern, const std::string& path) {
  const std::atomic<bool> running{false};
  if (pattern.empty()) return false;
  if (match_shell_pattern(pattern, path, running) == PatternMatch::Matches) return true;
  for (std::size_t slash = path.find('/'); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    if (match_shell_pattern(pattern, path.substr(slash + 1), running) == PatternMatch::Matches)
      return true;
  }
  return false;
}

// Many patterns: each path meets only those that share its ending or beginning, and the answer
// is the one a plain loop over every pattern would give.
TEST(PathExcluderTest, ManyPatternsGiveTheAnswersOfOneByOne) {
  std::vector<std::string> patterns;
  for (int i = 0; i < 3000; ++i) {
    const std::string n = std::to_string(i);
    patterns.push_back("lit" + n);
    patterns.push_back("*.e" + n);
    patterns.push_back("b" + n + "*");
    patterns.push_back("*m" + n + "*");
    patterns.push_back("*?" + n + "?*");
  }
  const PathExcluder excluder(patterns);
  const std::atomic<bool> running{false};
  const std::vector<std::string> paths = {
      "r/lit17", "r/lit3000", "r/x.e2999", "r/x.e3000", "r/b12/z", "r/zb12",   "r/am5b",
      "r/a5b",   "r/d/lit0",  "r/litx",    "r/x77y",    "r/77y",   "r/m2999/z"};
  for (const std::string& path : paths) {
    bool expected = false;
    for (const std::string& pattern : patterns) {
      if (reference_excludes(pattern, path)) expected = true;
    }
    EXPECT_EQ(excluder.excludes(path, running), expected) << path;
  }
}

// A pattern that backtracks a lot still stops once asked to.
TEST(ShellPatternTest, LongMatchesStopWhenAsked) {
  // Each place the `*` is tried costs up to 40 steps: about 160,000 in all.
  const std::string pattern = "*" + std::string(40, 'a') + "b";
  const std::string text(4000, 'a');
  const std::atomic<bool> running{false};
  EXPECT_EQ(match_shell_pattern(pattern, text, running), PatternMatch::Differs);
  const std::atomic<bool> stopped{true};
  EXPECT_EQ(match_shell_pattern(pattern, text, stopped), PatternMatch::Stopped);
  EXPECT_EQ(match_shell_pattern("*a*b", "xxaxxb", running), PatternMatch::Matches);
  EXPECT_EQ(match_shell_pattern("a*", "a", running), PatternMatch::Matches);
  EXPECT_EQ(match_shell_pattern("a*b", "ab/", running), PatternMatch::Differs);
}

}  // namespace
}  // namespace dirtally::scan
