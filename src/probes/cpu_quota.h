#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace dirtally::probes {

// The CPU quota of the calling process's control group, in whole processors rounded down: the
// smallest limit ÷ period of the group and of every group above it in its hierarchy. 0 when the
// quota is below one processor. Nothing when no group on the way sets a limit or the files cannot
// be read. Files are read below `root` ("/" for the host's own; a test passes a tree of its own):
// /proc/self/cgroup; for cgroup v2 cgroup.controllers and cpu.max below /sys/fs/cgroup; for
// cgroup v1 cpu.cfs_quota_us and cpu.cfs_period_us below /sys/fs/cgroup/cpu, else
// /sys/fs/cgroup/cpu,cpuacct, else the cpu controller's mount in /proc/self/mountinfo.
std::optional<std::size_t> cgroup_cpu_quota(std::string_view root = "/");

}  // namespace dirtally::probes
