#include "probes/thread_limit.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "temporary_directory.h"

namespace dirtally::probes {
namespace {

using test::TemporaryDirectory;

void add_process(const TemporaryDirectory& proc, const std::string& name,
                 const std::string& status) {
  ASSERT_EQ(mkdir((proc / name).c_str(), 0755), 0);
  std::ofstream(proc / (name + "/status")) << status;
}

std::string status_of(unsigned real_uid, unsigned threads) {
  return "Name:\tnode\nUid:\t" + std::to_string(real_uid) + "\t0\t0\t0\nGid:\t0\t0\t0\t0\n" +
         "Threads:\t" + std::to_string(threads) + "\n";
}

TEST(ThreadsOfUser, AddsTheThreadsOfEveryProcessWhoseRealUserItIs) {
  const TemporaryDirectory proc;
  add_process(proc, "1", status_of(1000, 7));
  add_process(proc, "22", status_of(1000, 4));
  add_process(proc, "333", status_of(0, 50));
  add_process(proc, "4444", "Name:\tno lines of interest\n");
  add_process(proc, "self", status_of(1000, 100));
  ASSERT_EQ(mkdir((proc / "5").c_str(), 0755), 0);  // ended while listed: no status
  EXPECT_EQ(threads_of_user(1000, proc.path()), 11U);
  EXPECT_EQ(threads_of_user(0, proc.path()), 50U);
  EXPECT_EQ(threads_of_user(7, proc.path()), 0U);
}

TEST(ThreadsOfUser, NothingWhenTheDirectoryCannotBeListed) {
  const TemporaryDirectory proc;
  EXPECT_EQ(threads_of_user(0, proc / "missing"), std::nullopt);
}

TEST(ThreadsOfSystem, ReadsTheTotalOfLoadavg) {
  const TemporaryDirectory proc;
  EXPECT_EQ(threads_of_system(proc.path()), std::nullopt);
  std::ofstream(proc / "loadavg") << "0.52 0.58 0.59 3/256 19134\n";
  EXPECT_EQ(threads_of_system(proc.path()), 256U);
  std::ofstream(proc / "loadavg") << "garbled\n";
  EXPECT_EQ(threads_of_system(proc.path()), std::nullopt);
}

TEST(LibuvPoolSize, ReadsTheVariableAsLibuvDoes) {
  EXPECT_EQ(libuv_pool_size(nullptr), 4U);
  EXPECT_EQ(libuv_pool_size("16"), 16U);
  EXPECT_EQ(libuv_pool_size("8 threads"), 8U);
  EXPECT_EQ(libuv_pool_size("0"), 1U);
  EXPECT_EQ(libuv_pool_size("four"), 1U);
  EXPECT_EQ(libuv_pool_size("5000"), 1024U);
  EXPECT_EQ(libuv_pool_size("-2"), 1024U);
}

TEST(WorkersWithinLimit, LeavesTheReservedThreads) {
  EXPECT_EQ(workers_within_limit(15, {100, 7}, 4), 15U);
  EXPECT_EQ(workers_within_limit(15, {22, 7}, 4), 11U);
  EXPECT_EQ(workers_within_limit(15, {12, 7}, 4), 1U);
  EXPECT_EQ(workers_within_limit(15, {11, 7}, 4), 0U);
  EXPECT_EQ(workers_within_limit(15, {8, 7}, 4), 0U);
  EXPECT_EQ(workers_within_limit(15, {5, 90}, 4), 0U);
}

}  // namespace
}  // namespace dirtally::probes
