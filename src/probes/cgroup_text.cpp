#include "probes/cgroup_text.h"

#include <vector>

#include "text/text_fields.h"

namespace dirtally::probes {

std::optional<CgroupMembership> parse_cgroup_membership(std::string_view proc_cgroup) {
  std::optional<CgroupMembership> unified;
  for (const std::string_view line : text::split_fields(proc_cgroup, '\n')) {
    const std::size_t first_colon = line.find(':');
    if (first_colon == std::string_view::npos) {
      continue;
    }
    const std::size_t second_colon = line.find(':', first_colon + 1);
    if (second_colon == std::string_view::npos) {
      continue;
    }
    const std::string_view controllers = line.substr(first_colon + 1, second_colon - first_colon - 1);
    // The path is the rest of the line: a group's name may itself hold a colon.
    const std::string_view path = line.substr(second_colon + 1);
    if (controllers.empty()) {
      if (!unified) {
        unified = CgroupMembership{CgroupVersion::kV2, std::string(path)};
      }
    } else if (text::has_field(controllers, ',', "cpu")) {
      return CgroupMembership{CgroupVersion::kV1, std::string(path)};
    }
  }
  return unified;
}

namespace {

// Fields of a mountinfo line: mount id, parent id, device, root, mount point, mount options, any
// number of optional fields, "-", file system type, source, super options.
constexpr std::size_t kRootField = 3;
constexpr std::size_t kMountPointField = 4;
constexpr std::size_t kFirstOptionalField = 6;

}  // namespace

std::optional<CgroupV1Mount> find_cgroup_v1_cpu_mount(std::string_view mountinfo,
                                                      std::string_view group_path) {
  for (const std::string_view line : text::split_fields(mountinfo, '\n')) {
    const std::vector<std::string_view> fields = text::split_fields(line, ' ');
    std::size_t separator = kFirstOptionalField;
    while (separator < fields.size() && fields[separator] != "-") {
      ++separator;
    }
    if (separator + 3 >= fields.size()) {
      continue;
    }
    const std::string_view file_system_type = fields[separator + 1];
    const std::string_view super_options = fields[separator + 3];
    if (file_system_type != "cgroup" || !text::has_field(super_options, ',', "cpu")) {
      continue;
    }
    const std::optional<std::string_view> below_root = path_below(group_path, fields[kRootField]);
    if (!below_root) {
      continue;
    }
    return CgroupV1Mount{std::string(fields[kMountPointField]), std::string(*below_root)};
  }
  return std::nullopt;
}

namespace {

std::string_view without_trailing_slashes(std::string_view path) noexcept {
  while (!path.empty() && path.back() == '/') {
    path.remove_suffix(1);
  }
  return path;
}

std::string_view without_leading_slashes(std::string_view path) noexcept {
  while (!path.empty() && path.front() == '/') {
    path.remove_prefix(1);
  }
  return path;
}

}  // namespace

std::string cgroup_directory(std::string_view mount_point, std::string_view group_path) {
  std::string directory(without_trailing_slashes(mount_point));
  const std::string_view relative = without_trailing_slashes(without_leading_slashes(group_path));
  if (!relative.empty()) {
    directory += '/';
    directory += relative;
  }
  return directory;
}

std::optional<std::string_view> path_below(std::string_view path, std::string_view prefix) noexcept {
  prefix = without_trailing_slashes(prefix);
  if (path.substr(0, prefix.size()) != prefix) {
    return std::nullopt;
  }
  std::string_view rest = path.substr(prefix.size());
  if (!rest.empty() && rest.front() != '/') {
    return std::nullopt;
  }
  rest = without_trailing_slashes(rest);
  return rest;
}

std::vector<std::string> directories_up_to(std::string_view directory, std::string_view mount_point) {
  std::vector<std::string> directories;
  const std::string_view mount = without_trailing_slashes(mount_point);
  std::string_view current = without_trailing_slashes(directory);
  while (path_below(current, mount)) {
    directories.emplace_back(current.empty() ? "/" : current);
    const std::size_t last_slash = current.rfind('/');
    if (current.size() <= mount.size() || last_slash == std::string_view::npos) {
      break;
    }
    current = without_trailing_slashes(current.substr(0, last_slash));
  }
  return directories;
}

}  // namespace dirtally::probes
