/*
 * Finds, among the process's pids group and the groups above it, the one that leaves the fewest
 * tasks to start. The group's path comes from /proc/self/cgroup, its version picks the mount, and
 * the walk upwards keeps the tightest limit so far.
 */
#include "probes/pids_limit.h"

#include <string>
#include <utility>

#include "probes/cgroup_text.h"
#include "probes/rooted_files.h"

namespace dirtally::probes {
namespace {

constexpr std::string_view kCgroupV2Mount = "/sys/fs/cgroup";
constexpr std::string_view kCgroupV1PidsMount = "/sys/fs/cgroup/pids";

// The number in a pids.max or pids.current; nothing for "max" or anything else.
std::optional<std::uint64_t> number_in(const RootedFiles& files, const std::string& path) {
  const std::optional<std::string> content = files.read(path);
  return content ? parse_cfs_value(*content) : std::nullopt;
}

}  // namespace

std::optional<ThreadLimit> cgroup_pids_limit(std::string_view root) {
  const RootedFiles files(root);
  const std::optional<std::string> proc_cgroup = files.read("/proc/self/cgroup");
  if (!proc_cgroup) return std::nullopt;
  const std::optional<CgroupMembership> membership = parse_cgroup_membership(*proc_cgroup, "pids");
  if (!membership) return std::nullopt;
  const std::string_view mount =
      membership->version == CgroupVersion::kV2 ? kCgroupV2Mount : kCgroupV1PidsMount;
  std::optional<ThreadLimit> tightest;
  for (const std::string& directory :
       directories_up_to(cgroup_directory(mount, membership->path), mount)) {
    const std::optional<std::uint64_t> limit = number_in(files, directory + "/pids.max");
    if (!limit) continue;
    const std::optional<std::uint64_t> running = number_in(files, directory + "/pids.current");
    // A limit without its current count cannot be compared, so such a group is passed over and the
    // walk continues.
    if (!running) continue;
    // A limit of 100 with 90 running (10 left) beats one of 50 with 20 running (30 left). On a tie
    // the group nearer to the process stays.
    tightest =
        tighter_limit(std::move(tightest),
                      ThreadLimit{*limit, *running, "the control group " + directory + " allows"});
  }
  return tightest;
}

}  // namespace dirtally::probes
