// The mountinfo reading of the cgroup v1 cpu controller's mount, for any bytes, against its rules:
// - decode_mountinfo_field reads back every path as the kernel writes it (each blank, tab, line
//   feed and backslash as "\ooo"), and reads every field as a reference decoder does;
// - find_cgroup_v1_cpu_mount, given the first line of the input as the group and the rest as
//   mountinfo, agrees with a reference of its rules (lines of fields split at blanks, the
//   optional fields ended by "-", then the type "cgroup" and super options that include "cpu", the
//   first mount whose decoded root holds the group, compared whole component by component);
// - a line built from the input's bytes as a mount's root and mount point is found with exactly
//   that mount point and the group's path below the root.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "probes/cgroup_text.h"
#include "reference_text.h"

namespace {

using dirtally::probes::CgroupV1Mount;
using dirtally::probes::decode_mountinfo_field;
using dirtally::probes::find_cgroup_v1_cpu_mount;

void fail(const char* what, std::string_view input) {
  std::fprintf(stderr, "mountinfo: %s; input of %zu bytes\n", what, input.size());
  std::abort();
}

std::string_view without_trailing_slashes(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return path;
}

// The group's path relative to a mount whose root is `root`, if the root holds the group.
std::optional<std::string> reference_below(std::string_view group, std::string_view root) {
  const std::vector<std::string_view> root_parts =
      dirtally::fuzz::reference_pieces(without_trailing_slashes(root), '/');
  const std::vector<std::string_view> group_parts = dirtally::fuzz::reference_pieces(group, '/');
  if (group_parts.size() < root_parts.size()) return std::nullopt;
  for (std::size_t i = 0; i < root_parts.size(); ++i) {
    if (group_parts[i] != root_parts[i]) return std::nullopt;
  }
  std::string rest;
  for (std::size_t i = root_parts.size(); i < group_parts.size(); ++i) {
    rest += '/';
    rest += group_parts[i];
  }
  return std::string(without_trailing_slashes(rest));
}

std::optional<CgroupV1Mount> reference_mount(std::string_view mountinfo, std::string_view group) {
  for (const std::string_view line : dirtally::fuzz::reference_pieces(mountinfo, '\n')) {
    const std::vector<std::string_view> fields = dirtally::fuzz::reference_pieces(line, ' ');
    std::size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-") ++dash;
    if (dash + 3 >= fields.size() || fields[dash + 1] != "cgroup") continue;
    bool has_cpu = false;
    for (const std::string_view option : dirtally::fuzz::reference_pieces(fields[dash + 3], ',')) {
      has_cpu = has_cpu || option == "cpu";
    }
    if (!has_cpu) continue;
    const std::optional<std::string> below =
        reference_below(group, dirtally::fuzz::reference_unmangled(fields[3]));
    if (!below) continue;
    return CgroupV1Mount{dirtally::fuzz::reference_unmangled(fields[4]), *below};
  }
  return std::nullopt;
}

void check_decoding(std::string_view input) {
  if (decode_mountinfo_field(dirtally::fuzz::kernel_mangled(input)) != input) {
    fail("a path the kernel wrote does not read back", input);
  }
  if (decode_mountinfo_field(input) != dirtally::fuzz::reference_unmangled(input)) {
    fail("a field decoded differently from the reference", input);
  }
}

void check_search(std::string_view input) {
  const std::size_t line_end = input.find('\n');
  const std::string_view group = input.substr(0, line_end);
  const std::string_view mountinfo =
      line_end == std::string_view::npos ? std::string_view() : input.substr(line_end + 1);
  const std::optional<CgroupV1Mount> found = find_cgroup_v1_cpu_mount(mountinfo, group);
  const std::optional<CgroupV1Mount> expected = reference_mount(mountinfo, group);
  if (found.has_value() != expected.has_value()) {
    fail(expected ? "found no mount where the rules give one"
                  : "found a mount the rules do not give",
         input);
  }
  if (found && found->mount_point != expected->mount_point) fail("a wrong mount point", input);
  if (found && found->group_path != expected->group_path)
    fail("a wrong group path below the mount", input);
}

// The bytes before the first NUL are the mount's root, the rest its mount point.
void check_built_line(std::string_view input) {
  const std::size_t nul = input.find('\0');
  const std::string_view root = input.substr(0, nul);
  const std::string_view mount_point =
      nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);
  const std::string line = "30 25 0:26 " + dirtally::fuzz::kernel_mangled(root) + " " +
                           dirtally::fuzz::kernel_mangled(mount_point) +
                           " rw,nosuid shared:9 - cgroup cgroup rw,cpuacct,cpu\n";
  const std::string group = std::string(without_trailing_slashes(root)) + "/pod/x";
  const std::optional<CgroupV1Mount> found = find_cgroup_v1_cpu_mount(line, group);
  if (!found) fail("the mount of a built line was not found", input);
  if (found->mount_point != mount_point)
    fail("the built line's mount point read back wrong", input);
  if (found->group_path != "/pod/x") fail("the built line's group read back wrong", input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  check_decoding(input);
  check_search(input);
  check_built_line(input);
  return 0;
}
