/*
 * Decides how many worker threads a runtime gets. A set environment variable alone decides, and a
 * bad value becomes an error text instead of falling back to a default. Without the variable, the
 * CPU quota, the affinity mask and the online processors are gathered and combined in a function
 * that reads nothing itself.
 */
#include "probes/worker_count.h"

#include <sched.h>
#include <unistd.h>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "probes/cpu_quota.h"
#include "text/debug_form.h"
#include "text/unsigned_decimal.h"
#include "text/utf8.h"

namespace dirtally::probes {
namespace {

static_assert(CPU_SETSIZE == 1024, "the affinity mask is read for 1024 processors");

// The processors in the calling thread's affinity mask, or nothing when the mask cannot be read.
std::optional<std::size_t> affinity_processor_count() noexcept {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  // Pid 0 means the calling thread. The call fails when the kernel's own mask is larger than this
  // one, and the online count is then used.
  if (sched_getaffinity(0, sizeof(mask), &mask) != 0) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(CPU_COUNT(&mask));
}

}  // namespace

Result<std::size_t, WorkerCountError> worker_count_from_environment() {
  const std::string variable(kWorkerCountVariable);
  // Read once per runtime creation, on a JavaScript thread; Node.js offers an add-on no way to
  // take its own lock around the environment.
  // NOLINTNEXTLINE(concurrency-mt-unsafe)
  if (const char* const value = std::getenv(variable.c_str())) {
    // A variable that is set but empty still comes here, not to the processor counts.
    return worker_count_from_variable(value);
  }
  return available_processors(ProcessorCounts{
      .cpu_quota = cgroup_cpu_quota(),
      .affinity = affinity_processor_count(),
      .online = sysconf(_SC_NPROCESSORS_ONLN),
  });
}

std::size_t available_processors(const ProcessorCounts& counts) noexcept {
  // The largest size_t stands for no quota, so the minimum below leaves the count as it is.
  // Affinity 8 with quota 2 gives 2; with quota 0 it gives 1, so the result is never 0.
  const std::size_t quota = counts.cpu_quota ? std::max<std::size_t>(*counts.cpu_quota, 1)
                                             : std::numeric_limits<std::size_t>::max();
  if (counts.affinity && *counts.affinity > 0) {
    return std::min(*counts.affinity, quota);
  }
  if (counts.online >= 1) {
    return std::min(static_cast<std::size_t>(counts.online), quota);
  }
  return 1;
}

namespace {

// This makes the cast at the end of worker_count_from_variable lossless.
static_assert(std::numeric_limits<std::size_t>::max() == std::numeric_limits<std::uint64_t>::max(),
              "every unsigned 64-bit worker count must fit in std::size_t");

std::string quoted_variable_name() {
  std::string text = "\"";
  text += kWorkerCountVariable;
  text += '"';
  return text;
}

}  // namespace

Result<std::size_t, WorkerCountError> worker_count_from_variable(std::string_view value) {
  // This check comes first because the number error below copies the value into its text as it is,
  // while an invalid one is shown only in its debug form.
  if (!text::is_valid_utf8(value)) {
    return WorkerCountError{quoted_variable_name() +
                            " must be valid unicode, error: " + text::debug_form(value)};
  }
  const Result<std::uint64_t, text::UnsignedDecimalError> number =
      text::parse_unsigned_decimal(value);
  if (!number.ok()) {
    std::string text = quoted_variable_name() + " must be usize, error: ";
    text += text::unsigned_decimal_error_reason(number.error());
    text += ", value: ";
    text += value;
    return WorkerCountError{std::move(text)};
  }
  // Zero parses as a valid number, so it needs a check and a message of its own.
  if (number.value() == 0) {
    return WorkerCountError{quoted_variable_name() + " cannot be set to 0"};
  }
  return static_cast<std::size_t>(number.value());
}

}  // namespace dirtally::probes
