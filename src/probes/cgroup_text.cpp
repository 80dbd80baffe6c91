/*
 * Parses the kernel's text about control groups and works out group directories from it. It opens
 * no file: callers pass in the content, and text that does not fit yields an empty optional or a
 * skipped line. A group path from parse_cgroup_membership can be given to
 * find_cgroup_v1_cpu_mount, which makes it relative to the mount's root; cgroup_directory joins
 * such a path to a mount point, and directories_up_to lists the levels from there back to the
 * mount. Prefix tests go through path_below, so that they respect whole path components.
 */
#include "probes/cgroup_text.h"

#include <vector>

#include "text/text_fields.h"
#include "text/unsigned_decimal.h"

namespace dirtally::probes {

std::optional<CgroupMembership> parse_cgroup_membership(std::string_view proc_cgroup) {
  return parse_cgroup_membership(proc_cgroup, "cpu");
}

// A line naming the controller wins at once, even after a unified line was seen, so the order of
// lines does not matter between the two. With "cpu" wanted, "0::/b" is kept as the fallback and a
// later "4:cpu,cpuacct:/a" returns V1 with "/a".
std::optional<CgroupMembership> parse_cgroup_membership(std::string_view proc_cgroup,
                                                        std::string_view controller) {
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
    const std::string_view controllers =
        line.substr(first_colon + 1, second_colon - first_colon - 1);
    // The path is the rest of the line: a group's name may itself hold a colon.
    const std::string_view path = line.substr(second_colon + 1);
    if (controllers.empty()) {
      if (!unified) {
        unified = CgroupMembership{CgroupVersion::kV2, std::string(path)};
      }
    } else if (text::has_field(controllers, ',', controller)) {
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
    // Also catches a line without "-", where `separator` stopped at the end. As the search starts
    // at field 6, passing this test proves that the root and mount point fields exist.
    if (separator + 3 >= fields.size()) {
      continue;
    }
    const std::string_view file_system_type = fields[separator + 1];
    const std::string_view super_options = fields[separator + 3];
    if (file_system_type != "cgroup" || !text::has_field(super_options, ',', "cpu")) {
      continue;
    }
    // The root is decoded before the comparison, while `group_path` is taken as it stands. A root
    // of "/x" and a group of "/x/y" leave "/y"; a mount that does not show the group is passed
    // over for a later one.
    const std::string root = decode_mountinfo_field(fields[kRootField]);
    const std::optional<std::string_view> below_root = path_below(group_path, root);
    if (!below_root) {
      continue;
    }
    return CgroupV1Mount{decode_mountinfo_field(fields[kMountPointField]),
                         std::string(*below_root)};
  }
  return std::nullopt;
}

namespace {

bool is_octal_digit(char c) noexcept { return c >= '0' && c <= '7'; }

}  // namespace

// Turns a backslash and three octal digits back into the byte they stand for: "\040" gives 0 * 64
// + 4 * 8 + 0 = 32, a space. A backslash without three such digits after it is copied unchanged.
std::string decode_mountinfo_field(std::string_view field) {
  std::string decoded;
  decoded.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    // Three octal digits from 400 up would not fit a byte.
    if (field[i] == '\\' && field.size() - i > 3 && field[i + 1] >= '0' && field[i + 1] <= '3' &&
        is_octal_digit(field[i + 2]) && is_octal_digit(field[i + 3])) {
      decoded.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                          (field[i + 3] - '0')));
      // The loop's own increment steps over the fourth character.
      i += 3;
    } else {
      decoded.push_back(field[i]);
    }
  }
  return decoded;
}

// Both numbers must parse, so "max 100000" gives none, just as malformed text does; "150000
// 100000" gives a limit of 150000 and a period of 100000.
std::optional<CpuLimit> parse_cpu_max(std::string_view cpu_max) {
  const std::string_view first_line = cpu_max.substr(0, cpu_max.find('\n'));
  const std::vector<std::string_view> fields = text::split_fields(first_line, ' ');
  if (fields.size() < 2) {
    return std::nullopt;
  }
  const auto limit = text::parse_unsigned_decimal(fields[0]);
  const auto period = text::parse_unsigned_decimal(fields[1]);
  if (!limit.ok() || !period.ok()) {
    return std::nullopt;
  }
  return CpuLimit{limit.value(), period.value()};
}

std::optional<std::uint64_t> parse_cfs_value(std::string_view content) {
  const auto value = text::parse_unsigned_decimal(text::trim_ascii_whitespace(content));
  return value.ok() ? std::optional<std::uint64_t>(value.value()) : std::nullopt;
}

// Rounds down: 150000 / 100000 gives 1, and 50000 / 100000 gives 0, which the caller must tell
// apart from none, the answer for a zero period.
std::optional<std::size_t> whole_processors(const CpuLimit& limit) noexcept {
  if (limit.period == 0) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(limit.limit / limit.period);
}

namespace {

// Reduces "/" to an empty string, which is how the root directory is represented in the
// comparisons below.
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

// "/m/" and "/a/b/" give "/m/a/b"; a group path of "/" gives the mount point itself, with no slash
// added.
std::string cgroup_directory(std::string_view mount_point, std::string_view group_path) {
  std::string directory(without_trailing_slashes(mount_point));
  const std::string_view relative = without_trailing_slashes(without_leading_slashes(group_path));
  if (!relative.empty()) {
    directory += '/';
    directory += relative;
  }
  return directory;
}

// An empty result means the path is the prefix itself; none means it lies elsewhere. The result is
// a view into `path`, so it must not outlive that text.
std::optional<std::string_view> path_below(std::string_view path,
                                           std::string_view prefix) noexcept {
  prefix = without_trailing_slashes(prefix);
  if (path.substr(0, prefix.size()) != prefix) {
    return std::nullopt;
  }
  std::string_view rest = path.substr(prefix.size());
  // The match must end at a component boundary: "/ab" is not below "/a", as the rest is "b".
  if (!rest.empty() && rest.front() != '/') {
    return std::nullopt;
  }
  rest = without_trailing_slashes(rest);
  return rest;
}

// Lists the deepest directory first: "/m/a/b" under "/m" gives "/m/a/b", "/m/a", "/m". A directory
// outside the mount gives an empty list.
std::vector<std::string> directories_up_to(std::string_view directory,
                                           std::string_view mount_point) {
  std::vector<std::string> directories;
  const std::string_view mount = without_trailing_slashes(mount_point);
  std::string_view current = without_trailing_slashes(directory);
  while (path_below(current, mount)) {
    directories.emplace_back(current.empty() ? "/" : current);
    const std::size_t last_slash = current.rfind('/');
    // Stops once the mount itself has been listed, so no parent of it is added; this also ends the
    // walk when the mount is "/" and `current` has become empty.
    if (current.size() <= mount.size() || last_slash == std::string_view::npos) {
      break;
    }
    current = without_trailing_slashes(current.substr(0, last_slash));
  }
  return directories;
}

}  // namespace dirtally::probes
