// worker_count_from_variable against the rules, for any bytes as the variable's value: valid UTF-8,
// then an optional "+" and one or more ASCII digits, at most 18446744073709551615, not 0; every
// failure with its exact text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "probes/worker_count.h"
#include "reference_text.h"
#include "reference_utf8.h"
#include "text/debug_form.h"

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
  return {false, 0,
          quoted_name() + " must be usize, error: " + std::string(reason) +
              ", value: " + std::string(value)};
}

Expected expected_outcome(std::string_view value) {
  if (!dirtally::fuzz::reference_is_valid_utf8(value)) {
    return {false, 0,
            quoted_name() + " must be valid unicode, error: " + dirtally::text::debug_form(value)};
  }
  const dirtally::fuzz::ReferenceDecimal decimal =
      dirtally::fuzz::reference_unsigned_decimal(value);
  switch (decimal.verdict) {
    case dirtally::fuzz::DecimalVerdict::kEmpty:
      return number_failure("cannot parse integer from empty string", value);
    case dirtally::fuzz::DecimalVerdict::kInvalidDigit:
      return number_failure("invalid digit found in string", value);
    case dirtally::fuzz::DecimalVerdict::kTooLarge:
      return number_failure("number too large to fit in target type", value);
    case dirtally::fuzz::DecimalVerdict::kNumber: break;
  }
  if (decimal.value == 0) return {false, 0, quoted_name() + " cannot be set to 0"};
  return {true, decimal.value, {}};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view value(reinterpret_cast<const char*>(data), size);
  const auto outcome = dirtally::probes::worker_count_from_variable(value);
  const Expected expected = expected_outcome(value);
  if (outcome.ok() != expected.ok)
    fail(expected.ok ? "rejected a valid value" : "accepted an invalid value", value);
  if (expected.ok && outcome.value() != expected.count) fail("a wrong count", value);
  if (!expected.ok && outcome.error().text != expected.text) fail("a wrong failure text", value);
  return 0;
}
