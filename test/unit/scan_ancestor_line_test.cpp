#include "scan/ancestor_line.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "scan/kept_entries.h"

namespace dirtally::scan {
namespace {

using Line = std::shared_ptr<const AncestorLine>;

Line below(const Line& parent, std::uint64_t ino, std::uint64_t ordinal) {
  return std::make_shared<const AncestorLine>(parent, DevIno{1, ino}, ordinal);
}

// root(1) -> a(2, 3rd listed) -> b(3, 1st listed); root -> c(4, 5th listed)
TEST(AncestorLineTest, KnowsItsAncestorsAndTheOrderOfAWalk) {
  const Line root = below(nullptr, 1, 0);
  const Line a = below(root, 2, 3);
  const Line b = below(a, 3, 1);
  const Line c = below(root, 4, 5);
  EXPECT_TRUE(b->contains(DevIno{1, 1}));
  EXPECT_TRUE(b->contains(DevIno{1, 3}));
  EXPECT_FALSE(b->contains(DevIno{1, 4}));
  EXPECT_FALSE(b->contains(DevIno{2, 1}));
  const struct {
    const Line* first;
    std::uint64_t first_ordinal;
    const Line* second;
    std::uint64_t second_ordinal;
    bool before;
  } cases[] = {
      {&root, 1, &root, 2, true},  // siblings in listing order
      {&root, 2, &root, 1, false},
      {&root, 2, &a, 9, true},  // root's 2nd entry before what its 3rd holds
      {&root, 4, &a, 9, false},
      {&b, 7, &c, 1, true},  // deep in the 3rd before inside the 5th
      {&c, 1, &b, 7, false},
      {&b, 7, &b, 7, false},
      {&a, 1, &b, 1, true},  // a's 1st entry is b itself, a directory before its contents
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AncestorLine::walks_before(**c.first, c.first_ordinal, **c.second, c.second_ordinal),
              c.before)
        << c.first_ordinal << " vs " << c.second_ordinal;
  }
}

TEST(AncestorLineTest, AChainAsDeepAsATreeIsReleasedWithoutRecursion) {
  Line line;
  for (std::uint64_t i = 0; i < 1'000'000; ++i) line = below(line, i, 1);
  EXPECT_EQ(line->depth(), 999'999u);
  line.reset();
}

TEST(KeptEntriesTest, KeepsTheBestRankedWhateverTheyArriveInAndSumsTheOthers) {
  for (const bool reversed : {false, true}) {
    KeptEntries entries(3, SortOrder::Bytes);
    const std::vector<std::uint64_t> given = {5, 9, 1, 9, 7, 3};
    const std::vector<std::uint64_t> sizes =
        reversed ? std::vector<std::uint64_t>(given.rbegin(), given.rend()) : given;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      KeptEntry entry;
      entry.name = "n" + std::to_string(sizes[i]) + (sizes[i] == 9 && i > 2 ? "b" : "a");
      entry.totals.bytes = sizes[i];
      entry.totals.files = 1;
      entries.add(std::move(entry));
    }
    std::vector<std::string> names;
    for (const KeptEntry& entry : entries.kept()) names.push_back(entry.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names.size(), 3u);
    EXPECT_EQ(entries.dropped().count, 3u);
    EXPECT_EQ(entries.dropped().totals.bytes, ByteTotal{5 + 1 + 3});
    EXPECT_EQ(names, (std::vector<std::string>{"n7a", "n9a", "n9b"})) << reversed;
    EXPECT_EQ(entries.dropped().totals.files, 3u);
  }
}

}  // namespace
}  // namespace dirtally::scan
