#include "scan/shared_chunks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "gated_pool.h"

namespace dirtally::scan {
namespace {

// Every chunk, whoever takes it, runs exactly once, with the pool's workers helping or not.
TEST(SharedChunksTest, EveryChunkRunsOnceWithAnyNumberOfHelpers) {
  const test::GatedPool pool(4);
  for (const std::size_t helpers : {0, 1, 3, 16}) {
    std::vector<std::atomic<int>> runs(1000);
    run_shared_chunks(runs.size(), helpers, pool.spawner(), [&runs](std::size_t chunk) {
      runs[chunk].fetch_add(1, std::memory_order_relaxed);
    });
    for (std::size_t chunk = 0; chunk < runs.size(); ++chunk)
      ASSERT_EQ(runs[chunk].load(), 1) << "chunk " << chunk << " with " << helpers << " helpers";
  }
}

// Helpers that never start before the call returns (a busy pool, or none) leave every chunk to
// the caller, and when they do start, late, they touch nothing of the call's: the work they
// would have run is gone by then (AddressSanitizer reports a use of it).
TEST(SharedChunksTest, HelpersThatStartLateFindNothingLeftAndTouchNothing) {
  std::vector<UniqueFunction<void()>> queued;
  const ChunkSpawner holds = [&queued](UniqueFunction<void()> task) {
    queued.push_back(std::move(task));
    return true;
  };
  std::vector<int> runs(40, 0);
  {
    auto work = std::make_unique<std::function<void(std::size_t)>>(
        [&runs](std::size_t chunk) { ++runs[chunk]; });
    run_shared_chunks(runs.size(), 5, holds, *work);
  }
  EXPECT_EQ(queued.size(), 5U);
  EXPECT_EQ(runs, std::vector<int>(40, 1));
  for (auto& task : queued) task();
  EXPECT_EQ(runs, std::vector<int>(40, 1));
}

TEST(SharedChunksTest, ASpawnerThatRefusesOrThrowsLeavesTheChunksToTheCaller) {
  const ChunkSpawner refuses = [](UniqueFunction<void()>) { return false; };
  const ChunkSpawner throws = [](UniqueFunction<void()>) -> bool { throw std::bad_alloc(); };
  for (const ChunkSpawner* spawn : {&refuses, &throws}) {
    std::vector<int> runs(10, 0);
    run_shared_chunks(runs.size(), 4, *spawn, [&runs](std::size_t chunk) { ++runs[chunk]; });
    EXPECT_EQ(runs, std::vector<int>(10, 1));
  }
}

// The first failure is rethrown once no chunk is running; chunks not yet taken are skipped.
TEST(SharedChunksTest, AFailureIsRethrownAfterTheChunksTakenAreDone) {
  const test::GatedPool pool(4);
  std::atomic<int> running{0};
  std::atomic<int> started{0};
  EXPECT_THROW(run_shared_chunks(10000, 3, pool.spawner(),
                                 [&](std::size_t chunk) {
                                   started.fetch_add(1);
                                   running.fetch_add(1);
                                   if (chunk == 50) {
                                     running.fetch_sub(1);
                                     throw std::runtime_error("chunk 50");
                                   }
                                   std::this_thread::yield();
                                   running.fetch_sub(1);
                                 }),
               std::runtime_error);
  EXPECT_EQ(running.load(), 0);
  EXPECT_LT(started.load(), 10000);
}

}  // namespace
}  // namespace dirtally::scan
