#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "probes/cgroup_text.h"

namespace dirtally::probes {
namespace {

struct MembershipCase {
  std::string_view name;
  std::string_view proc_cgroup;
  std::optional<CgroupVersion> version;
  std::string_view path;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const MembershipCase& c, std::ostream* out) { *out << c.name; }

const MembershipCase kMembershipCases[] = {
    {"V2Only", "0::/user.slice/session-2.scope\n", CgroupVersion::kV2,
     "/user.slice/session-2.scope"},
    {"V1CpuWinsOverLaterV2", "2:cpu,cpuacct:/docker/abc\n0::/\n", CgroupVersion::kV1,
     "/docker/abc"},
    {"V1CpuWinsOverEarlierV2", "0::/\n3:memory:/m\n1:cpu:/g\n", CgroupVersion::kV1, "/g"},
    {"CpuMustBeAWholeController", "3:cpuset:/s\n2:cpuacct:/a\n0::/u\n", CgroupVersion::kV2, "/u"},
    {"FirstCpuLineCounts", "2:cpu:/first\n1:cpu:/second\n", CgroupVersion::kV1, "/first"},
    {"PathMayHoldAColon", "0::/a:b\n", CgroupVersion::kV2, "/a:b"},
    {"NoLastNewline", "0::/", CgroupVersion::kV2, "/"},
    {"NoCpuNoV2", "3:memory:/m\n9:name=systemd:/\n", std::nullopt, ""},
    {"Empty", "", std::nullopt, ""},
    {"LinesWithoutTwoColons", "garbage\n1:cpu\n", std::nullopt, ""},
};

class CgroupMembershipTest : public testing::TestWithParam<MembershipCase> {};

TEST_P(CgroupMembershipTest, FindsTheGroupOfTheCpuController) {
  const MembershipCase& c = GetParam();
  const std::optional<CgroupMembership> membership = parse_cgroup_membership(c.proc_cgroup);
  ASSERT_EQ(membership.has_value(), c.version.has_value());
  if (membership) {
    EXPECT_EQ(membership->version, *c.version);
    EXPECT_EQ(membership->path, c.path);
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, CgroupMembershipTest, testing::ValuesIn(kMembershipCases),
                         [](const testing::TestParamInfo<MembershipCase>& info) {
                           return std::string(info.param.name);
                         });

struct MountCase {
  std::string_view name;
  std::string_view mountinfo;
  std::string_view group_path;
  std::optional<std::string_view> mount_point;
  std::string_view group_below_mount;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const MountCase& c, std::ostream* out) { *out << c.name; }

constexpr std::string_view kCpuMount =
    "30 25 0:26 / /cg/cpu rw,nosuid shared:9 - cgroup cgroup rw,cpu,cpuacct\n";

const MountCase kMountCases[] = {
    {"CpuController", kCpuMount, "/g", "/cg/cpu", "/g"},
    {"RootGroup", kCpuMount, "/", "/cg/cpu", ""},
    {"NoOptionalFields", "30 25 0:26 / /cg/cpu rw - cgroup cgroup rw,cpu\n", "/g", "/cg/cpu", "/g"},
    {"SkipsOtherMounts",
     "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
     "23 22 0:21 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"
     "24 22 0:22 / /cg/memory rw - cgroup cgroup rw,memory\n"
     "25 22 0:23 / /cg/cpuset rw - cgroup cgroup rw,cpuset\n"
     "26 22 0:24 / /cg/cpu rw master:3 shared:4 - cgroup cgroup rw,cpuacct,cpu\n",
     "/g", "/cg/cpu", "/g"},
    {"BindMountOfTheGroup", "30 25 0:26 /docker/abc /cg/cpu rw - cgroup cgroup rw,cpu\n",
     "/docker/abc", "/cg/cpu", ""},
    {"BindMountAboveTheGroup", "30 25 0:26 /docker /cg/cpu rw - cgroup cgroup rw,cpu\n",
     "/docker/abc/x", "/cg/cpu", "/abc/x"},
    {"BindMountOfAnotherGroup",
     "30 25 0:26 /docker/ab /cg/other rw - cgroup cgroup rw,cpu\n"
     "31 25 0:26 / /cg/cpu rw - cgroup cgroup rw,cpu\n",
     "/docker/abc", "/cg/cpu", "/docker/abc"},
    {"CpuOnlyInMountOptions", "30 25 0:26 / /cg/cpu rw,cpu - cgroup cgroup rw,cpuacct\n", "/g",
     std::nullopt, ""},
    {"CgroupV2Ignored", "23 22 0:21 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw,cpu\n", "/g",
     std::nullopt, ""},
    {"TruncatedLine", "30 25 0:26 / /cg/cpu rw - cgroup\n", "/g", std::nullopt, ""},
    {"BlankInTheMountPoint", "30 25 0:26 / /cg/cpu\\040and\\011more rw - cgroup cgroup rw,cpu\n",
     "/g", "/cg/cpu and\tmore", "/g"},
    {"BlankInTheBoundGroup", "30 25 0:26 /my\\040pod /cg/cpu rw - cgroup cgroup rw,cpu\n",
     "/my pod/abc", "/cg/cpu", "/abc"},
    {"EscapedGroupIsNotTheGroupOfThatName",
     "30 25 0:26 /my\\040pod /cg/cpu rw - cgroup cgroup rw,cpu\n", "/my\\040pod/abc", std::nullopt,
     ""},
    {"Empty", "", "/g", std::nullopt, ""},
};

class CgroupV1MountTest : public testing::TestWithParam<MountCase> {};

TEST_P(CgroupV1MountTest, FindsTheCpuControllerMount) {
  const MountCase& c = GetParam();
  const std::optional<CgroupV1Mount> mount = find_cgroup_v1_cpu_mount(c.mountinfo, c.group_path);
  ASSERT_EQ(mount.has_value(), c.mount_point.has_value());
  if (mount) {
    EXPECT_EQ(mount->mount_point, *c.mount_point);
    EXPECT_EQ(mount->group_path, c.group_below_mount);
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, CgroupV1MountTest, testing::ValuesIn(kMountCases),
                         [](const testing::TestParamInfo<MountCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(CgroupDirectoryTest, JoinsMountAndGroupPath) {
  EXPECT_EQ(cgroup_directory("/sys/fs/cgroup", "/"), "/sys/fs/cgroup");
  EXPECT_EQ(cgroup_directory("/sys/fs/cgroup", ""), "/sys/fs/cgroup");
  EXPECT_EQ(cgroup_directory("/sys/fs/cgroup", "/a/b"), "/sys/fs/cgroup/a/b");
  EXPECT_EQ(cgroup_directory("/sys/fs/cgroup/", "/a/b/"), "/sys/fs/cgroup/a/b");
}

TEST(CgroupDirectoryTest, PathBelowComparesWholeComponents) {
  EXPECT_EQ(path_below("/a/b/c", "/a/b"), std::optional<std::string_view>("/c"));
  EXPECT_EQ(path_below("/a/b", "/a/b"), std::optional<std::string_view>(""));
  EXPECT_EQ(path_below("/a/b", "/"), std::optional<std::string_view>("/a/b"));
  EXPECT_EQ(path_below("/a/bc", "/a/b"), std::nullopt);
  EXPECT_EQ(path_below("/a", "/a/b"), std::nullopt);
}

TEST(CgroupDirectoryTest, DirectoriesUpToTheMountNearestFirst) {
  EXPECT_EQ(directories_up_to("/m/a/b", "/m"), (std::vector<std::string>{"/m/a/b", "/m/a", "/m"}));
  EXPECT_EQ(directories_up_to("/m", "/m"), (std::vector<std::string>{"/m"}));
  EXPECT_EQ(directories_up_to("/mx/a", "/m"), (std::vector<std::string>{}));
  EXPECT_EQ(directories_up_to("/a", "/"), (std::vector<std::string>{"/a", "/"}));
}

TEST(MountinfoFieldTest, OctalEscapesAreTheBytesTheyStandFor) {
  EXPECT_EQ(decode_mountinfo_field("/a\\040b\\011c\\012d\\134e"), "/a b\tc\nd\\e");
  EXPECT_EQ(decode_mountinfo_field("\\377\\000"), std::string("\xff\0", 2));
  EXPECT_EQ(decode_mountinfo_field("/plain"), "/plain");
  // Anything else a backslash begins stands for itself.
  EXPECT_EQ(decode_mountinfo_field("\\400 \\08 \\04"), "\\400 \\08 \\04");
  EXPECT_EQ(decode_mountinfo_field("\\\\040"), "\\ ");
}

TEST(CpuLimitTextTest, CpuMaxIsALimitAndAPeriodOrMax) {
  EXPECT_EQ(parse_cpu_max("150000 100000\n"), (CpuLimit{150000, 100000}));
  EXPECT_EQ(parse_cpu_max("150000 100000 later\nsecond line"), (CpuLimit{150000, 100000}));
  EXPECT_EQ(parse_cpu_max("max 100000\n"), std::nullopt);
  EXPECT_EQ(parse_cpu_max("150000\n"), std::nullopt);
  EXPECT_EQ(parse_cpu_max("150000  100000\n"), std::nullopt);
  EXPECT_EQ(parse_cpu_max(""), std::nullopt);
}

TEST(CpuLimitTextTest, CfsValueIsOneNumberWithBlanksAround) {
  EXPECT_EQ(parse_cfs_value("100000\n"), std::optional<std::uint64_t>(100000));
  EXPECT_EQ(parse_cfs_value(" \t42 \n"), std::optional<std::uint64_t>(42));
  EXPECT_EQ(parse_cfs_value("-1\n"), std::nullopt);
  EXPECT_EQ(parse_cfs_value("1 2"), std::nullopt);
  EXPECT_EQ(parse_cfs_value(""), std::nullopt);
}

TEST(CpuLimitTextTest, WholeProcessorsRoundDown) {
  EXPECT_EQ(whole_processors({250000, 100000}), std::optional<std::size_t>(2));
  EXPECT_EQ(whole_processors({50000, 100000}), std::optional<std::size_t>(0));
  EXPECT_EQ(whole_processors({50000, 0}), std::nullopt);
}

}  // namespace
}  // namespace dirtally::probes
