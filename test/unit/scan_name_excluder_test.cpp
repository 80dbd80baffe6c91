#include "scan/name_excluder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dirtally::scan {
namespace {

struct ExcludeCase {
  std::vector<std::string> patterns;
  const char* name;
  bool excluded;
};

// fnmatch(3) with flags 0 against a single name: a leading dot is an ordinary byte, a slash cannot
// occur in a name, brackets and escapes work as in the shell.
TEST(NameExcluderTest, MatchesNamesAsTheShellWould) {
  const std::vector<ExcludeCase> cases = {
      {{}, "anything", false},
      {{"node_modules"}, "node_modules", true},
      {{"node_modules"}, "node_modules2", false},
      {{"node_modules"}, "Node_modules", false},
      {{"*.o"}, "main.o", true},
      {{"*.o"}, ".hidden.o", true},
      {{"*.o"}, "main.c", false},
      {{"*"}, ".", true},
      {{"?"}, "a", true},
      {{"?"}, "ab", false},
      {{"[abc]*"}, "beta", true},
      {{"[!abc]*"}, "beta", false},
      {{"\\*"}, "*", true},
      {{"\\*"}, "x", false},
      {{"a/b"}, "b", false},
      {{""}, "x", false},
      {{"x", "*.tmp", "y"}, "cache.tmp", true},
      {{"x", "*.tmp", "y"}, "y", true},
      {{"x", "*.tmp", "y"}, "z", false},
      {{"\xc3\xa9*"}, "\xc3\xa9t\xc3\xa9", true},
      {{"*\xff"}, "bytes\xff", true},
  };
  for (const ExcludeCase& c : cases) {
    const NameExcluder excluder(c.patterns);
    EXPECT_EQ(excluder.excludes(c.name), c.excluded)
        << "name " << c.name << " with " << c.patterns.size() << " patterns";
    EXPECT_EQ(excluder.empty(), c.patterns.empty());
  }
}

}  // namespace
}  // namespace dirtally::scan
