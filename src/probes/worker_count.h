#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace dirtally::probes {

// The variable that sets the number of worker threads of the background runtime.
inline constexpr std::string_view kWorkerCountVariable = "DIRTALLY_WORKER_THREADS";

// Why the worker count could not be worked out: the exact text written to standard error.
struct WorkerCountError {
  std::string text;
};

// The number of worker threads for a new runtime: the variable when it is set (its value must be a
// positive unsigned 64-bit decimal), else the processors available to the calling thread (CPU quota
// of its cgroup, affinity mask, online processors). Read anew at every call.
Result<std::size_t, WorkerCountError> worker_count_from_environment();

// What the system reports about the processors the process may use.
struct ProcessorCounts {
  std::optional<std::size_t> cpu_quota;  // the control group's quota in whole processors, if any
  std::optional<std::size_t> affinity;   // processors in the affinity mask, when it could be read
  long online;                           // sysconf(_SC_NPROCESSORS_ONLN): -1 when it failed
};

// The worker count when the worker-count variable is not set: the processors in the affinity
// mask when it was read and is not empty, else the online processors when there is at least one,
// else 1; and never more than the CPU quota, a quota of 0 counting as 1.
std::size_t available_processors(const ProcessorCounts& counts) noexcept;

// The worker count that the worker-count variable sets when its value is `value` (the bytes as the
// environment holds them): a valid UTF-8 text of an unsigned 64-bit decimal number above 0. Any
// other value yields the text that tells why.
Result<std::size_t, WorkerCountError> worker_count_from_variable(std::string_view value);

}  // namespace dirtally::probes
