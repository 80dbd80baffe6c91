// The parsers of the CPU quota files, for any bytes, against their rules:
// - parse_cpu_max (cgroup v2 cpu.max): the first line's first two blank-separated fields, each an
//   unsigned decimal number, else nothing ("max" sets no limit);
// - parse_cfs_value (cgroup v1 cpu.cfs_quota_us, cpu.cfs_period_us): one unsigned decimal number
//   with ASCII white space around it, else nothing ("-1" sets no quota);
// - what the kernel writes is read back exactly, and whole_processors is the quotient rounded
//   down: q * period <= limit < (q + 1) * period.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "probes/cgroup_text.h"
#include "reference_text.h"

namespace {

using dirtally::probes::CpuLimit;

void fail(const char* what, std::string_view input) {
  std::fprintf(stderr, "cpu quota files: %s; input of %zu bytes\n", what, input.size());
  std::abort();
}

std::optional<CpuLimit> reference_cpu_max(std::string_view content) {
  const std::string_view first_line = dirtally::fuzz::reference_pieces(content, '\n').front();
  const std::vector<std::string_view> fields = dirtally::fuzz::reference_pieces(first_line, ' ');
  if (fields.size() < 2) return std::nullopt;
  const std::optional<std::uint64_t> limit = dirtally::fuzz::reference_number(fields[0]);
  const std::optional<std::uint64_t> period = dirtally::fuzz::reference_number(fields[1]);
  if (!limit || !period) return std::nullopt;
  return CpuLimit{*limit, *period};
}

bool is_ascii_white_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::optional<std::uint64_t> reference_cfs_value(std::string_view content) {
  while (!content.empty() && is_ascii_white_space(content.front())) content.remove_prefix(1);
  while (!content.empty() && is_ascii_white_space(content.back())) content.remove_suffix(1);
  return dirtally::fuzz::reference_number(content);
}

void check_written_values(std::string_view input) {
  if (input.size() < 2 * sizeof(std::uint64_t)) return;
  CpuLimit limit;
  std::memcpy(&limit.limit, input.data(), sizeof(limit.limit));
  std::memcpy(&limit.period, input.data() + sizeof(limit.limit), sizeof(limit.period));
  const std::string cpu_max =
      std::to_string(limit.limit) + " " + std::to_string(limit.period) + "\n";
  if (dirtally::probes::parse_cpu_max(cpu_max) != limit)
    fail("a cpu.max the kernel writes reads back wrong", input);
  if (dirtally::probes::parse_cfs_value(std::to_string(limit.limit) + "\n") != limit.limit) {
    fail("a cfs value the kernel writes reads back wrong", input);
  }
  const std::optional<std::size_t> processors = dirtally::probes::whole_processors(limit);
  if (limit.period == 0) {
    if (processors) fail("processors for a period of 0", input);
    return;
  }
  if (!processors) fail("no processors for a period above 0", input);
  const auto quotient = static_cast<unsigned __int128>(*processors);
  if (quotient * limit.period > limit.limit || (quotient + 1) * limit.period <= limit.limit) {
    fail("processors not the quotient rounded down", input);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (dirtally::probes::parse_cpu_max(input) != reference_cpu_max(input))
    fail("cpu.max read against the rules", input);
  if (dirtally::probes::parse_cfs_value(input) != reference_cfs_value(input))
    fail("a cfs value read against the rules", input);
  check_written_values(input);
  return 0;
}
