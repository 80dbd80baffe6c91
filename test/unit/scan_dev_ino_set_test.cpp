#include "scan/dev_ino_set.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace dirtally::scan {
namespace {

// Keys that collide in their low bits, sequential ones as inode numbers are, and the extremes.
std::vector<DevIno> awkward_keys() {
  std::vector<DevIno> keys;
  for (std::uint64_t i = 0; i < 5000; ++i) keys.push_back({2049, i});
  for (std::uint64_t i = 0; i < 64; ++i) keys.push_back({i, 7});
  keys.push_back({0, 0});
  keys.push_back({UINT64_MAX, UINT64_MAX});
  keys.push_back({UINT64_MAX, 0});
  return keys;
}

TEST(FlatDevInoSetTest, AgreesWithAReferenceSetThroughGrowth) {
  FlatDevInoSet set;
  std::set<std::pair<std::uint64_t, std::uint64_t>> reference;
  for (int round = 0; round < 2; ++round) {
    for (const DevIno key : awkward_keys()) {
      const bool absent = reference.insert({key.dev, key.ino}).second;
      EXPECT_EQ(set.insert(key), absent) << key.dev << ":" << key.ino;
      EXPECT_TRUE(set.contains(key));
    }
  }
  EXPECT_EQ(set.size(), reference.size());
  EXPECT_FALSE(set.contains({2049, 5000}));
  EXPECT_FALSE(set.contains({1, 1}));
}

TEST(FlatDevInoSetTest, AnEmptySetHoldsNothing) {
  const FlatDevInoSet set;
  EXPECT_FALSE(set.contains({0, 0}));
  EXPECT_EQ(set.size(), 0u);
}

// Many threads insert overlapping ranges: each key is reported absent exactly once in all.
TEST(ConcurrentDevInoSetTest, EachKeyIsFirstForExactlyOneInserter) {
  ConcurrentDevInoSet set;
  constexpr int kThreads = 8;
  constexpr std::uint64_t kKeys = 20000;
  std::atomic<std::uint64_t> firsts{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (std::uint64_t i = 0; i < kKeys; ++i) {
        const std::uint64_t ino = (i * 7919 + static_cast<std::uint64_t>(t) * 13) % kKeys;
        if (set.insert({3, ino})) firsts.fetch_add(1);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(firsts.load(), kKeys);
  EXPECT_EQ(set.size(), kKeys);
  EXPECT_TRUE(set.contains({3, 0}));
  EXPECT_FALSE(set.contains({4, 0}));
}

}  // namespace
}  // namespace dirtally::scan
