/*
 * Works out how many whole processors the CPU quota of the process's control group allows. The
 * entry point reads the group's cgroup version and path from /proc/self/cgroup and passes the path
 * to the v2 or v1 branch. Both branches walk from the group's directory up to the mount point and
 * fold each limit they find into one running minimum, because a group is also held to the limits
 * of the groups above it. One RootedFiles object serves every read, so even a mount point taken
 * from mountinfo is looked up below `root`.
 */
#include "probes/cpu_quota.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "probes/cgroup_text.h"
#include "probes/rooted_files.h"

namespace dirtally::probes {
namespace {

constexpr std::string_view kCgroupV2Mount = "/sys/fs/cgroup";
constexpr std::string_view kCgroupV1CpuMounts[] = {"/sys/fs/cgroup/cpu",
                                                   "/sys/fs/cgroup/cpu,cpuacct"};

// Keeps the smaller quota. A file that sets no limit ("max", "-1") or a period of 0 sets none.
void add_candidate(std::optional<std::size_t>& quota, std::optional<CpuLimit> limit) noexcept {
  // 150000 µs in a period of 100000 µs gives 1, and 50000 in 100000 gives 0. That 0 is a real
  // candidate, unlike nothing.
  const std::optional<std::size_t> candidate = limit ? whole_processors(*limit) : std::nullopt;
  if (!candidate) {
    return;
  }
  // This tests whether a quota is held, not whether it is above 0, so a 0 found earlier stays the
  // minimum.
  quota = quota ? std::min(*quota, *candidate) : *candidate;
}

std::optional<std::size_t> cgroup_v2_quota(const RootedFiles& files, std::string_view group_path) {
  const std::string group_directory = cgroup_directory(kCgroupV2Mount, group_path);
  // A group without this file is not in a cgroup v2 hierarchy after all.
  if (!files.exists(group_directory + "/cgroup.controllers")) {
    return std::nullopt;
  }
  std::optional<std::size_t> quota;
  // For the group "/a/b" this visits /sys/fs/cgroup/a/b, /sys/fs/cgroup/a and /sys/fs/cgroup. A
  // directory without a readable cpu.max is passed over and does not end the walk.
  for (const std::string& directory : directories_up_to(group_directory, kCgroupV2Mount)) {
    if (const std::optional<std::string> cpu_max = files.read(directory + "/cpu.max")) {
      add_candidate(quota, parse_cpu_max(*cpu_max));
    }
  }
  return quota;
}

std::optional<std::uint64_t> number_in_file(const RootedFiles& files, const std::string& path) {
  const std::optional<std::string> content = files.read(path);
  return content ? parse_cfs_value(*content) : std::nullopt;
}

std::optional<std::size_t> cgroup_v1_quota_below(const RootedFiles& files,
                                                 const CgroupV1Mount& mount) {
  std::optional<std::size_t> quota;
  // For a bind mount `group_path` is relative to the mount's own root, so the walk ends there and
  // sees no group higher up.
  const std::string group_directory = cgroup_directory(mount.mount_point, mount.group_path);
  for (const std::string& directory : directories_up_to(group_directory, mount.mount_point)) {
    const std::optional<std::uint64_t> limit =
        number_in_file(files, directory + "/cpu.cfs_quota_us");
    const std::optional<std::uint64_t> period =
        number_in_file(files, directory + "/cpu.cfs_period_us");
    // Both numbers are needed: a quota of "-1" parses to nothing, so that group adds no candidate
    // and the walk goes on upwards.
    add_candidate(
        quota, limit && period ? std::optional<CpuLimit>(CpuLimit{*limit, *period}) : std::nullopt);
  }
  return quota;
}

// The cpu controller's mount is the first whose directory for the group exists: one of the usual
// places, else the one that mountinfo shows.
std::optional<CgroupV1Mount> cgroup_v1_cpu_mount(const RootedFiles& files,
                                                 std::string_view group_path) {
  for (const std::string_view mount_point : kCgroupV1CpuMounts) {
    CgroupV1Mount mount{std::string(mount_point), std::string(group_path)};
    if (files.exists(cgroup_directory(mount.mount_point, mount.group_path))) {
      return mount;
    }
  }
  const std::optional<std::string> mountinfo = files.read("/proc/self/mountinfo");
  if (!mountinfo) {
    return std::nullopt;
  }
  std::optional<CgroupV1Mount> mount = find_cgroup_v1_cpu_mount(*mountinfo, group_path);
  // A listed mount counts only if the group's directory can be found in it, the same test the
  // usual places have to pass.
  if (!mount || !files.exists(cgroup_directory(mount->mount_point, mount->group_path))) {
    return std::nullopt;
  }
  return mount;
}

std::optional<std::size_t> cgroup_v1_quota(const RootedFiles& files, std::string_view group_path) {
  const std::optional<CgroupV1Mount> mount = cgroup_v1_cpu_mount(files, group_path);
  return mount ? cgroup_v1_quota_below(files, *mount) : std::nullopt;
}

}  // namespace

std::optional<std::size_t> cgroup_cpu_quota(std::string_view root) {
  const RootedFiles files(root);
  const std::optional<std::string> proc_cgroup = files.read("/proc/self/cgroup");
  if (!proc_cgroup) {
    return std::nullopt;
  }
  const std::optional<CgroupMembership> membership = parse_cgroup_membership(*proc_cgroup);
  if (!membership) {
    return std::nullopt;
  }
  return membership->version == CgroupVersion::kV2 ? cgroup_v2_quota(files, membership->path)
                                                   : cgroup_v1_quota(files, membership->path);
}

}  // namespace dirtally::probes
