// parse_cgroup_membership for any bytes as the content of /proc/self/cgroup, against a reference
// of its rules: lines "hierarchy-id:controllers:path" (the path is the rest of the line, colons and
// all); the first line whose comma-separated controllers include "cpu" gives a cgroup v1 group and
// wins; else the first line with no controllers gives the cgroup v2 group; else nothing. Lines
// without two colons count for nothing.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "probes/cgroup_text.h"
#include "reference_text.h"

namespace {

using dirtally::probes::CgroupMembership;
using dirtally::probes::CgroupVersion;

void fail(const char* what, std::string_view content) {
  std::fprintf(stderr, "parse_cgroup_membership: %s; content of %zu bytes\n", what, content.size());
  std::abort();
}

std::optional<CgroupMembership> reference_membership(std::string_view content) {
  std::optional<CgroupMembership> unified;
  for (const std::string_view line : dirtally::fuzz::reference_pieces(content, '\n')) {
    std::size_t colons[2];
    std::size_t found = 0;
    for (std::size_t i = 0; i < line.size() && found < 2; ++i) {
      if (line[i] == ':') colons[found++] = i;
    }
    if (found < 2) continue;
    const std::string_view controllers = line.substr(colons[0] + 1, colons[1] - colons[0] - 1);
    const std::string path(line.substr(colons[1] + 1));
    if (controllers.empty()) {
      if (!unified) unified = CgroupMembership{CgroupVersion::kV2, path};
      continue;
    }
    for (const std::string_view controller : dirtally::fuzz::reference_pieces(controllers, ',')) {
      if (controller == "cpu") return CgroupMembership{CgroupVersion::kV1, path};
    }
  }
  return unified;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  const std::optional<CgroupMembership> found = dirtally::probes::parse_cgroup_membership(content);
  const std::optional<CgroupMembership> expected = reference_membership(content);
  if (found.has_value() != expected.has_value()) {
    fail(expected ? "found no group where the rules give one"
                  : "found a group the rules do not give",
         content);
  }
  if (found && found->version != expected->version) fail("a wrong hierarchy version", content);
  if (found && found->path != expected->path) fail("a wrong group path", content);
  return 0;
}
