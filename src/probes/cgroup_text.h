#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dirtally::probes {

enum class CgroupVersion { kV1, kV2 };

// The control group that decides the CPU quota of a process.
struct CgroupMembership {
  CgroupVersion version;
  std::string path;  // the group's path within its hierarchy, as listed ("/" for the root group)
};

// The group of the cpu controller in the content of /proc/<pid>/cgroup, whose lines are
// "hierarchy-id:controllers:path". A line that lists "cpu" among its comma-separated controllers
// places the process in a cgroup v1 hierarchy and wins over the line with no controllers, which
// places it in the cgroup v2 hierarchy; of several such lines the first counts. Nothing when
// neither kind of line is present.
std::optional<CgroupMembership> parse_cgroup_membership(std::string_view proc_cgroup);

// The same for another cgroup v1 `controller` ("pids", say) in the place of "cpu".
std::optional<CgroupMembership> parse_cgroup_membership(std::string_view proc_cgroup,
                                                        std::string_view controller);

// Where the directory of a cgroup v1 group is found: below `mount_point`, at `group_path`.
struct CgroupV1Mount {
  std::string mount_point;
  // The group's path relative to the mount's own root: "" for that root itself, else a path
  // that starts with "/".
  std::string group_path;
};

// The first mount in the content of /proc/<pid>/mountinfo of a cgroup v1 file system with the cpu
// controller among its super options whose root holds the group at `group_path` (as
// /proc/<pid>/cgroup lists it). A mount whose root is a group below the hierarchy's root (a bind
// mount) holds only the groups below that one, and `group_path` is made relative to it. Nothing
// when no mount fits. The root and the mount point are decoded (`decode_mountinfo_field`) before
// they are compared or returned.
std::optional<CgroupV1Mount> find_cgroup_v1_cpu_mount(std::string_view mountinfo,
                                                      std::string_view group_path);

// A path field of mountinfo as the bytes it stands for: the kernel writes a blank, tab, line feed
// and backslash of a path as a backslash and three octal digits ("\040" for a blank). Every
// backslash followed by three octal digits of a byte's value (up to "\377") is that byte; any
// other backslash stands for itself.
std::string decode_mountinfo_field(std::string_view field);

// A CPU limit of a control group: `limit` microseconds of CPU time in every `period`.
struct CpuLimit {
  std::uint64_t limit = 0;
  std::uint64_t period = 0;
  friend bool operator==(const CpuLimit&, const CpuLimit&) = default;
};

// The limit on the first line of a cgroup v2 cpu.max, "limit period" with one blank between them
// and anything after a further blank ignored. Nothing when the limit is "max" (none is set) or
// either field is not an unsigned decimal number (`text::parse_unsigned_decimal`).
std::optional<CpuLimit> parse_cpu_max(std::string_view cpu_max);

// The value of a cgroup v1 cpu.cfs_quota_us or cpu.cfs_period_us: an unsigned decimal number with
// ASCII white space around it allowed. Nothing for any other text, "-1" (no quota) included.
std::optional<std::uint64_t> parse_cfs_value(std::string_view content);

// The whole processors a limit allows, rounded down; nothing for a period of 0.
std::optional<std::size_t> whole_processors(const CpuLimit& limit) noexcept;

// The directory of the group at `group_path` (as /proc/<pid>/cgroup lists it, "/" for the root
// group) in a hierarchy mounted at `mount_point`.
std::string cgroup_directory(std::string_view mount_point, std::string_view group_path);

// The rest of `path` below `prefix`, compared whole component by whole component ("/a/bc" is not
// below "/a/b"): "" when they are equal, else a text that starts with "/". Nothing when `path` is
// not `prefix` or below it. Every path is below "/" and below "".
std::optional<std::string_view> path_below(std::string_view path, std::string_view prefix) noexcept;

// `directory` and each directory above it, nearest first, as far up as `mount_point` itself.
// Nothing when `directory` is not `mount_point` or below it. Paths are handled as texts: ".."
// and "." components are not resolved.
std::vector<std::string> directories_up_to(std::string_view directory,
                                           std::string_view mount_point);

}  // namespace dirtally::probes
