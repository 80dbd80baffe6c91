#include "walk/held_listing.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

namespace dirtally::walk {
namespace {

ListingStep step_of(ListingStep::Kind kind, std::string_view name, EntryType type,
                    std::uint64_t size = 0, FileIdentity identity = {}, int error_number = 0) {
  ListingStep step;
  step.kind = kind;
  step.name = name;
  step.type = type;
  step.size = size;
  step.identity = identity;
  step.error_number = error_number;
  return step;
}

void expect_same(const ListingStep& taken, const ListingStep& pushed) {
  EXPECT_EQ(taken.kind, pushed.kind);
  EXPECT_EQ(taken.name, pushed.name);
  EXPECT_EQ(taken.type, pushed.type);
  EXPECT_EQ(taken.size, pushed.size);
  EXPECT_EQ(taken.identity, pushed.identity);
  EXPECT_EQ(taken.error_number, pushed.error_number);
}

using Kind = ListingStep::Kind;

// What the walk needs of each kind of step comes back as it went in, in order.
TEST(HeldListingTest, GivesBackEveryStepInOrder) {
  const std::string longest(255, 'n');
  const std::vector<ListingStep> steps = {
      step_of(Kind::Name, "empty", EntryType::Regular),
      step_of(Kind::Name, "big", EntryType::Regular, std::uint64_t{1} << 62),
      step_of(Kind::Name, "largest", EntryType::Regular, UINT64_MAX),
      step_of(Kind::Name, "dir", EntryType::Directory, 0, {UINT64_MAX, 12345}),
      step_of(Kind::Name, longest, EntryType::Directory, 0, {7, UINT64_MAX}),
      step_of(Kind::Name, "link", EntryType::SymbolicLink),
      step_of(Kind::Name, "fifo", EntryType::Fifo),
      step_of(Kind::Name, "other", EntryType::Other),
      step_of(Kind::Error, "gone", EntryType::Other, 0, {}, ENOTDIR),
      step_of(Kind::Error, "", EntryType::Other, 0, {}, EIO),
  };
  HeldListing held;
  EXPECT_TRUE(held.empty());
  for (const ListingStep& step : steps) held.push(step);
  for (const ListingStep& step : steps) {
    ASSERT_FALSE(held.empty());
    expect_same(held.take(), step);
  }
  EXPECT_TRUE(held.empty());
}

// Many more steps than one block holds: each comes back, its name intact until the next take. An
// empty file of a seven-byte name takes nine bytes, and blocks go as their steps are taken.
TEST(HeldListingTest, StepsAcrossManyBlocks) {
  constexpr std::size_t kCount = 100'000;
  std::vector<std::string> names;
  names.reserve(kCount);
  HeldListing held;
  for (std::size_t i = 0; i < kCount; ++i) {
    names.push_back(std::to_string(1'000'000 + i));
    held.push(step_of(Kind::Name, names.back(), EntryType::Regular, i % 2));
  }
  EXPECT_LE(held.bytes_held(), kCount * 10 + HeldListing::kBlockSize);
  for (std::size_t i = 0; i < kCount; ++i) {
    const ListingStep step = held.take();
    ASSERT_EQ(step.name, names[i]);
    ASSERT_EQ(step.size, i % 2);
  }
  EXPECT_TRUE(held.empty());
  EXPECT_LE(held.bytes_held(), HeldListing::kBlockSize);
}

}  // namespace
}  // namespace dirtally::walk
