#pragma once

#include <optional>
#include <string_view>

#include "probes/thread_limit.h"

namespace dirtally::probes {

// The tightest task limit of the control groups the calling process is in: of its pids group and
// every group above it that sets pids.max, the one with the fewest tasks left (pids.max less
// pids.current). The kernel refuses a new thread once any of them is full. Files are read below
// `root` ("/" for the host's own): /proc/self/cgroup; for cgroup v2 pids.max and pids.current
// below /sys/fs/cgroup; for cgroup v1 the same below /sys/fs/cgroup/pids. Nothing when no group
// on the way sets a limit or the files cannot be read.
std::optional<ThreadLimit> cgroup_pids_limit(std::string_view root = "/");

}  // namespace dirtally::probes
