#include "probes/cpu_quota.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "probes/worker_count.h"

namespace dirtally::probes {
namespace {

namespace fs = std::filesystem;

// A file of a fixture tree: its absolute path on the host it stands for, and its content.
struct FixtureFile {
  std::string_view path;
  std::string_view content;
};

struct QuotaCase {
  std::string_view name;
  std::vector<FixtureFile> files;
  std::optional<std::size_t> quota;
  std::size_t workers_of_eight;  // the worker count with 8 processors in the affinity mask
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const QuotaCase& c, std::ostream* out) { *out << c.name; }

constexpr std::string_view kV2Controllers = "cpu io memory pids\n";
constexpr std::string_view kDefaultV1Mount = "/sys/fs/cgroup/cpu";

const QuotaCase kQuotaCases[] = {
    {"V2OneAndAHalfRoundsDown",
     {{"/proc/self/cgroup", "0::/g\n"},
      {"/sys/fs/cgroup/g/cgroup.controllers", kV2Controllers},
      {"/sys/fs/cgroup/g/cpu.max", "150000 100000\n"}},
     1,
     1},
    {"V2TwoAndAHalf",
     {{"/proc/self/cgroup", "0::/g\n"},
      {"/sys/fs/cgroup/g/cgroup.controllers", kV2Controllers},
      {"/sys/fs/cgroup/g/cpu.max", "250000 100000\n"}},
     2,
     2},
    {"V2HalfCountsAsOne",
     {{"/proc/self/cgroup", "0::/g\n"},
      {"/sys/fs/cgroup/g/cgroup.controllers", kV2Controllers},
      {"/sys/fs/cgroup/g/cpu.max", "50000 100000\n"}},
     0,
     1},
    {"V2MaxIsNoQuota",
     {{"/proc/self/cgroup", "0::/g\n"},
      {"/sys/fs/cgroup/g/cgroup.controllers", kV2Controllers},
      {"/sys/fs/cgroup/g/cpu.max", "max 100000\n"}},
     std::nullopt,
     8},
    {"V2ParentStricterThanChild",
     {{"/proc/self/cgroup", "0::/parent/child\n"},
      {"/sys/fs/cgroup/parent/child/cgroup.controllers", kV2Controllers},
      {"/sys/fs/cgroup/parent/child/cpu.max", "400000 100000\n"},
      {"/sys/fs/cgroup/parent/cpu.max", "200000 100000\n"}},
     2,
     2},
    {"V2ChildStricterThanParent",
     {{"/proc/self/cgroup", "0::/parent/child\n"},
      {"/sys/fs/cgroup/parent/child/cgroup.controllers", kV2Controllers},
      {"/sys/fs/cgroup/parent/child/cpu.max", "300000 100000\n"},
      {"/sys/fs/cgroup/parent/cpu.max", "600000 100000\n"}},
     3,
     3},
    {"V2LimitOnlyAboveTheGroup",
     {{"/proc/self/cgroup", "0::/parent/child\n"},
      {"/sys/fs/cgroup/parent/child/cgroup.controllers", kV2Controllers},
      {"/sys/fs/cgroup/parent/child/cpu.max", "max 100000\n"},
      {"/sys/fs/cgroup/parent/cpu.max", "500000 100000\n"}},
     5,
     5},
    {"V2MountPointItselfCounts",
     {{"/proc/self/cgroup", "0::/\n"},
      {"/sys/fs/cgroup/cgroup.controllers", kV2Controllers},
      {"/sys/fs/cgroup/cpu.max", "300000 100000\n"}},
     3,
     3},
    {"V2NothingAboveTheMountIsRead",
     {{"/proc/self/cgroup", "0::/g\n"},
      {"/sys/fs/cgroup/g/cgroup.controllers", kV2Controllers},
      {"/sys/fs/cgroup/g/cpu.max", "400000 100000\n"},
      {"/sys/fs/cpu.max", "100000 100000\n"}},
     4,
     4},
    {"V2WithoutControllersFileIsNoQuota",
     {{"/proc/self/cgroup", "0::/g\n"}, {"/sys/fs/cgroup/g/cpu.max", "100000 100000\n"}},
     std::nullopt,
     8},
    {"V2WithoutCpuMaxIsNoQuota",
     {{"/proc/self/cgroup", "0::/g\n"}, {"/sys/fs/cgroup/g/cgroup.controllers", kV2Controllers}},
     std::nullopt,
     8},
    {"V2PeriodZeroIsNoQuota",
     {{"/proc/self/cgroup", "0::/g\n"},
      {"/sys/fs/cgroup/g/cgroup.controllers", kV2Controllers},
      {"/sys/fs/cgroup/g/cpu.max", "100000 0\n"}},
     std::nullopt,
     8},
    {"V2MalformedCpuMaxIsSkipped",
     {{"/proc/self/cgroup", "0::/parent/child\n"},
      {"/sys/fs/cgroup/parent/child/cgroup.controllers", kV2Controllers},
      {"/sys/fs/cgroup/parent/child/cpu.max", "200000\n"},
      {"/sys/fs/cgroup/parent/cpu.max", "600000 100000\n"}},
     6,
     6},
    {"V1AtDefaultMount",
     {{"/proc/self/cgroup", "4:memory:/g\n1:cpu:/g\n"},
      {"/sys/fs/cgroup/cpu/g/cpu.cfs_quota_us", "300000\n"},
      {"/sys/fs/cgroup/cpu/g/cpu.cfs_period_us", "100000\n"}},
     3,
     3},
    {"V1AtCpuCpuacctMount",
     {{"/proc/self/cgroup", "2:cpu,cpuacct:/g\n"},
      {"/sys/fs/cgroup/cpu,cpuacct/g/cpu.cfs_quota_us", "200000\n"},
      {"/sys/fs/cgroup/cpu,cpuacct/g/cpu.cfs_period_us", "100000\n"}},
     2,
     2},
    {"V1MinusOneIsNoQuota",
     {{"/proc/self/cgroup", "1:cpu:/g\n"},
      {"/sys/fs/cgroup/cpu/g/cpu.cfs_quota_us", "-1\n"},
      {"/sys/fs/cgroup/cpu/g/cpu.cfs_period_us", "100000\n"}},
     std::nullopt,
     8},
    {"V1ParentStricterThanChild",
     {{"/proc/self/cgroup", "1:cpu:/parent/child\n"},
      {"/sys/fs/cgroup/cpu/parent/child/cpu.cfs_quota_us", "-1\n"},
      {"/sys/fs/cgroup/cpu/parent/child/cpu.cfs_period_us", "100000\n"},
      {"/sys/fs/cgroup/cpu/parent/cpu.cfs_quota_us", "250000\n"},
      {"/sys/fs/cgroup/cpu/parent/cpu.cfs_period_us", "100000\n"}},
     2,
     2},
    {"V1WithoutPeriodIsNoQuota",
     {{"/proc/self/cgroup", "1:cpu:/g\n"}, {"/sys/fs/cgroup/cpu/g/cpu.cfs_quota_us", "300000\n"}},
     std::nullopt,
     8},
    {"V1ViaMountinfo",
     {{"/proc/self/cgroup", "3:cpu,cpuacct:/g\n"},
      {"/proc/self/mountinfo",
       "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
       "31 22 0:27 / /cgroups/cpu rw,nosuid shared:12 - cgroup cgroup rw,cpu,cpuacct\n"},
      {"/cgroups/cpu/g/cpu.cfs_quota_us", "400000\n"},
      {"/cgroups/cpu/g/cpu.cfs_period_us", "100000\n"}},
     4,
     4},
    {"V1ViaMountinfoBindMount",
     {{"/proc/self/cgroup", "3:cpu:/docker/abc\n"},
      {"/proc/self/mountinfo", "31 22 0:27 /docker/abc /cgroups/cpu rw - cgroup cgroup rw,cpu\n"},
      {"/cgroups/cpu/cpu.cfs_quota_us", "500000\n"},
      {"/cgroups/cpu/cpu.cfs_period_us", "100000\n"}},
     5,
     5},
    {"V1DefaultMountWithoutTheGroupFallsThrough",
     {{"/proc/self/cgroup", "3:cpu:/g\n"},
      {"/sys/fs/cgroup/cpu/other/cpu.cfs_quota_us", "100000\n"},
      {"/sys/fs/cgroup/cpu/other/cpu.cfs_period_us", "100000\n"},
      {"/sys/fs/cgroup/cpu,cpuacct/g/cpu.cfs_quota_us", "600000\n"},
      {"/sys/fs/cgroup/cpu,cpuacct/g/cpu.cfs_period_us", "100000\n"}},
     6,
     6},
    {"V1WithoutAnyMountIsNoQuota", {{"/proc/self/cgroup", "3:cpu:/g\n"}}, std::nullopt, 8},
    {"V1LineWinsOverV2Line",
     {{"/proc/self/cgroup", "0::/g\n1:cpu:/g\n"},
      {"/sys/fs/cgroup/g/cgroup.controllers", kV2Controllers},
      {"/sys/fs/cgroup/g/cpu.max", "100000 100000\n"},
      {"/sys/fs/cgroup/cpu/g/cpu.cfs_quota_us", "300000\n"},
      {"/sys/fs/cgroup/cpu/g/cpu.cfs_period_us", "100000\n"}},
     3,
     3},
    {"V1LineWinsOverEarlierV2LineWithoutLimit",
     {{"/proc/self/cgroup", "1:cpu:/g\n0::/g\n"},
      {"/sys/fs/cgroup/g/cgroup.controllers", kV2Controllers},
      {"/sys/fs/cgroup/g/cpu.max", "100000 100000\n"},
      {"/sys/fs/cgroup/cpu/g/cpu.cfs_quota_us", "-1\n"},
      {"/sys/fs/cgroup/cpu/g/cpu.cfs_period_us", "100000\n"}},
     std::nullopt,
     8},
    {"NoProcSelfCgroup", {{"/sys/fs/cgroup/cpu.max", "100000 100000\n"}}, std::nullopt, 8},
    {"NoCpuControllerLine", {{"/proc/self/cgroup", "4:memory:/g\n"}}, std::nullopt, 8},
};

// A directory of its own below the test temporary directory, removed with the fixture.
class CgroupTreeTest : public testing::TestWithParam<QuotaCase> {
 protected:
  void SetUp() override {
    std::string pattern = testing::TempDir() + "dirtally-cgroup-XXXXXX";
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

TEST_P(CgroupTreeTest, GivesTheSmallestQuotaOnTheWayUp) {
  const QuotaCase& c = GetParam();
  for (const FixtureFile& file : c.files) {
    write(file.path, file.content);
  }
  const std::optional<std::size_t> quota = cgroup_cpu_quota(root_.string());
  EXPECT_EQ(quota, c.quota);
  EXPECT_EQ(available_processors({.cpu_quota = quota, .affinity = 8, .online = 8}),
            c.workers_of_eight);
}

INSTANTIATE_TEST_SUITE_P(Trees, CgroupTreeTest, testing::ValuesIn(kQuotaCases),
                         [](const testing::TestParamInfo<QuotaCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(CgroupCpuQuotaTest, MissingRootIsNoQuota) {
  EXPECT_EQ(cgroup_cpu_quota(testing::TempDir() + "dirtally-no-such-root"), std::nullopt);
}

}  // namespace
}  // namespace dirtally::probes
