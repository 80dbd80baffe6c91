#include "probes/cpu_quota.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "probes/cgroup_text.h"
#include "probes/rooted_files.h"
#include "text/text_fields.h"
#include "text/unsigned_decimal.h"

namespace dirtally::probes {
namespace {

constexpr std::string_view kCgroupV2Mount = "/sys/fs/cgroup";
constexpr std::string_view kCgroupV1CpuMounts[] = {"/sys/fs/cgroup/cpu",
                                                   "/sys/fs/cgroup/cpu,cpuacct"};

std::optional<std::uint64_t> unsigned_number(std::string_view text) noexcept {
  const Result<std::uint64_t, text::UnsignedDecimalError> number = text::parse_unsigned_decimal(text);
  return number.ok() ? std::optional<std::uint64_t>(number.value()) : std::nullopt;
}

// Keeps the smaller quota. A limit that is not a number ("max", "-1") or a period of 0 sets none.
void add_candidate(std::optional<std::size_t>& quota, std::optional<std::uint64_t> limit,
                   std::optional<std::uint64_t> period) noexcept {
  if (!limit || !period || *period == 0) {
    return;
  }
  const auto candidate = static_cast<std::size_t>(*limit / *period);
  quota = quota ? std::min(*quota, candidate) : candidate;
}

// The limit and period on the first line of a cgroup v2 cpu.max, "limit period".
void add_cpu_max(std::optional<std::size_t>& quota, std::string_view cpu_max) {
  const std::string_view first_line = cpu_max.substr(0, cpu_max.find('\n'));
  const std::vector<std::string_view> fields = text::split_fields(first_line, ' ');
  if (fields.size() < 2) {
    return;
  }
  add_candidate(quota, unsigned_number(fields[0]), unsigned_number(fields[1]));
}

std::optional<std::size_t> cgroup_v2_quota(const RootedFiles& files, std::string_view group_path) {
  const std::string group_directory = cgroup_directory(kCgroupV2Mount, group_path);
  // A group without this file is not in a cgroup v2 hierarchy after all.
  if (!files.exists(group_directory + "/cgroup.controllers")) {
    return std::nullopt;
  }
  std::optional<std::size_t> quota;
  for (const std::string& directory : directories_up_to(group_directory, kCgroupV2Mount)) {
    if (const std::optional<std::string> cpu_max = files.read(directory + "/cpu.max")) {
      add_cpu_max(quota, *cpu_max);
    }
  }
  return quota;
}

std::optional<std::uint64_t> number_in_file(const RootedFiles& files, const std::string& path) {
  const std::optional<std::string> content = files.read(path);
  return content ? unsigned_number(text::trim_ascii_whitespace(*content)) : std::nullopt;
}

std::optional<std::size_t> cgroup_v1_quota_below(const RootedFiles& files,
                                                 const CgroupV1Mount& mount) {
  std::optional<std::size_t> quota;
  const std::string group_directory = cgroup_directory(mount.mount_point, mount.group_path);
  for (const std::string& directory : directories_up_to(group_directory, mount.mount_point)) {
    add_candidate(quota, number_in_file(files, directory + "/cpu.cfs_quota_us"),
                  number_in_file(files, directory + "/cpu.cfs_period_us"));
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
