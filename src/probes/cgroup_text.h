#pragma once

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
// when no mount fits. Escaped bytes of the fields (\040 for a blank) are left as they are.
std::optional<CgroupV1Mount> find_cgroup_v1_cpu_mount(std::string_view mountinfo,
                                                      std::string_view group_path);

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
std::vector<std::string> directories_up_to(std::string_view directory, std::string_view mount_point);

}  // namespace dirtally::probes
