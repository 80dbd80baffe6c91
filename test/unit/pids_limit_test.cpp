#include "probes/pids_limit.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace dirtally::probes {
namespace {

namespace fs = std::filesystem;

struct FixtureFile {
  std::string_view path;
  std::string_view content;
};

// `limit`, `running` and the group directory of the tightest limit, if any.
struct PidsCase {
  std::string_view name;
  std::vector<FixtureFile> files;
  std::optional<std::uint64_t> limit;
  std::uint64_t running;
  std::string_view group;
};

void PrintTo(const PidsCase& c, std::ostream* out) { *out << c.name; }

const PidsCase kPidsCases[] = {
    {"V2OwnGroup",
     {{"/proc/self/cgroup", "0::/g\n"},
      {"/sys/fs/cgroup/g/pids.max", "20\n"},
      {"/sys/fs/cgroup/g/pids.current", "7\n"}},
     20,
     7,
     "/sys/fs/cgroup/g"},
    {"V2TheParentLeavesFewer",
     {{"/proc/self/cgroup", "0::/p/g\n"},
      {"/sys/fs/cgroup/p/g/pids.max", "100\n"},
      {"/sys/fs/cgroup/p/g/pids.current", "7\n"},
      {"/sys/fs/cgroup/p/pids.max", "30\n"},
      {"/sys/fs/cgroup/p/pids.current", "25\n"}},
     30,
     25,
     "/sys/fs/cgroup/p"},
    {"V2MaxSetsNoLimit",
     {{"/proc/self/cgroup", "0::/g\n"},
      {"/sys/fs/cgroup/g/pids.max", "max\n"},
      {"/sys/fs/cgroup/g/pids.current", "7\n"}},
     std::nullopt,
     0,
     ""},
    {"V1PidsHierarchy",
     {{"/proc/self/cgroup", "4:memory:/m\n3:pids:/g\n0::/\n"},
      {"/sys/fs/cgroup/pids/g/pids.max", "12\n"},
      {"/sys/fs/cgroup/pids/g/pids.current", "3\n"},
      {"/sys/fs/cgroup/g/pids.max", "1\n"},
      {"/sys/fs/cgroup/g/pids.current", "1\n"}},
     12,
     3,
     "/sys/fs/cgroup/pids/g"},
    {"FullGroupLeavesNothing",
     {{"/proc/self/cgroup", "0::/g\n"},
      {"/sys/fs/cgroup/g/pids.max", "5\n"},
      {"/sys/fs/cgroup/g/pids.current", "9\n"}},
     5,
     9,
     "/sys/fs/cgroup/g"},
    {"NoCurrentCountIsNoLimit",
     {{"/proc/self/cgroup", "0::/g\n"}, {"/sys/fs/cgroup/g/pids.max", "20\n"}},
     std::nullopt,
     0,
     ""},
};

class PidsTreeTest : public testing::TestWithParam<PidsCase> {
 protected:
  void SetUp() override {
    std::string pattern = testing::TempDir() + "dirtally-pids-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }

  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  void write(std::string_view absolute_path, std::string_view content) {
    const fs::path path = root_ / fs::path(absolute_path).relative_path();
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }

  fs::path root_;
};

TEST_P(PidsTreeTest, GivesTheGroupWithTheFewestTasksLeft) {
  const PidsCase& c = GetParam();
  for (const FixtureFile& file : c.files) write(file.path, file.content);
  const std::optional<ThreadLimit> limit = cgroup_pids_limit(root_.string());
  ASSERT_EQ(limit.has_value(), c.limit.has_value());
  if (!limit) return;
  EXPECT_EQ(limit->limit, *c.limit);
  EXPECT_EQ(limit->running, c.running);
  EXPECT_EQ(limit->holder, "the control group " + std::string(c.group) + " allows");
}

INSTANTIATE_TEST_SUITE_P(Trees, PidsTreeTest, testing::ValuesIn(kPidsCases),
                         [](const testing::TestParamInfo<PidsCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(TighterLimitTest, KeepsTheOneWithFewerThreadsLeft) {
  const ThreadLimit user{100, 90, "user"};
  const ThreadLimit group{50, 20, "group"};
  EXPECT_EQ(tighter_limit(user, group)->holder, "user");
  EXPECT_EQ(tighter_limit(group, user)->holder, "user");
  EXPECT_EQ(tighter_limit(std::nullopt, group)->holder, "group");
  EXPECT_EQ(tighter_limit(group, std::nullopt)->holder, "group");
  EXPECT_FALSE(tighter_limit(std::nullopt, std::nullopt).has_value());
}

}  // namespace
}  // namespace dirtally::probes
