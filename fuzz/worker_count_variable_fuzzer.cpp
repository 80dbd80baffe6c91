// worker_count_from_variable against the rules, for any bytes as the variable's value: valid UTF-8,
// then an optional "+" and one or more ASCII digits, at most 18446744073709551615, not 0; every
// failure with its exact text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "reference_utf8.h"
#include "text/debug_form.h"
#include "probes/worker_count.h"

namespace {

void fail(const char* what, std::string_view value) {
  std::fprintf(stderr, "worker_count_from_variable: %s; value of %zu bytes\n", what, value.size());
  std::abort();
}

struct Expected {
  bool ok;
  std::uint64_t count;
  std::string text;
};

std::string quoted_name() {
  return "\"" + std::string(dirtally::probes::kWorkerCountVariable) + "\"";
}

Expected number_failure(std::string_view reason, std::string_view value) {
  return {false, 0, quoted_name() + " must be usize, error: " + std::string(reason) + ", value: " +
                        std::string(value)};
}

Expected expected_outcome(std::string_view value) {
  if (!dirtally::fuzz::reference_is_valid_utf8(value)) {
    return {false, 0, quoted_name() + " must be valid unicode, error: " +
                          dirtally::text::debug_form(value)};
  }
  if (value.empty()) return number_failure("cannot parse integer from empty string", value);
  std::string_view digits = value;
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return number_failure("invalid digit found in string", value);
  for (const char c : digits) {
    if (c < '0' || c > '9') return number_failure("invalid digit found in string", value);
  }
  // Compared as decimal text, so that the reference itself cannot overflow.
  const std::size_t first_significant = digits.find_first_not_of('0');
  const std::string_view significant =
      first_significant == std::string_view::npos ? std::string_view() : digits.substr(first_significant);
  constexpr std::string_view kLargest = "18446744073709551615";
  if (significant.size() > kLargest.size() ||
      (significant.size() == kLargest.size() && significant > kLargest)) {
    return number_failure("number too large to fit in target type", value);
  }
  if (significant.empty()) return {false, 0, quoted_name() + " cannot be set to 0"};
  std::uint64_t count = 0;
  for (const char c : significant) count = count * 10 + static_cast<std::uint64_t>(c - '0');
  return {true, count, {}};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view value(reinterpret_cast<const char*>(data), size);
  const auto outcome = dirtally::probes::worker_count_from_variable(value);
  const Expected expected = expected_outcome(value);
  if (outcome.ok() != expected.ok) fail(expected.ok ? "rejected a valid value" : "accepted an invalid value", value);
  if (expected.ok && outcome.value() != expected.count) fail("a wrong count", value);
  if (!expected.ok && outcome.error().text != expected.text) fail("a wrong failure text", value);
  return 0;
}
