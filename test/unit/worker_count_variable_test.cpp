#include "probes/worker_count.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace dirtally::probes {
namespace {

struct VariableCase {
  std::string_view name;
  std::string value;
  std::optional<std::size_t> count;  // the worker count, or nothing when `text` is the failure
  std::string text;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const VariableCase& c, std::ostream* out) { *out << c.name; }

std::string usize_failure(std::string_view reason, std::string_view value) {
  return "\"DIRTALLY_WORKER_THREADS\" must be usize, error: " + std::string(reason) +
         ", value: " + std::string(value);
}

constexpr std::string_view kInvalidDigit = "invalid digit found in string";

const VariableCase kVariableCases[] = {
    {"Plain", "4", 4, ""},
    {"LeadingPlus", "+4", 4, ""},
    {"LeadingZeros", "0004", 4, ""},
    {"Largest", "18446744073709551615", std::size_t{18446744073709551615u}, ""},
    {"LargestWithZerosAndPlus", "+00018446744073709551615", std::size_t{18446744073709551615u}, ""},
    {"BlankBefore", " 4", std::nullopt, usize_failure(kInvalidDigit, " 4")},
    {"BlankAfter", "4 ", std::nullopt, usize_failure(kInvalidDigit, "4 ")},
    {"Negative", "-4", std::nullopt, usize_failure(kInvalidDigit, "-4")},
    {"Fraction", "4.0", std::nullopt, usize_failure(kInvalidDigit, "4.0")},
    {"PlusAlone", "+", std::nullopt, usize_failure(kInvalidDigit, "+")},
    {"MinusAlone", "-", std::nullopt, usize_failure(kInvalidDigit, "-")},
    {"TwoPlus", "++4", std::nullopt, usize_failure(kInvalidDigit, "++4")},
    {"Separator", "1_000", std::nullopt, usize_failure(kInvalidDigit, "1_000")},
    {"NonAsciiDigit", "\xD9\xA4", std::nullopt, usize_failure(kInvalidDigit, "\xD9\xA4")},
    {"QuoteAndControl", "4\"\x01", std::nullopt, usize_failure(kInvalidDigit, "4\"\x01")},
    {"TooLargeThenLetter", "184467440737095516160x", std::nullopt,
     usize_failure(kInvalidDigit, "184467440737095516160x")},
    {"Empty", "", std::nullopt, usize_failure("cannot parse integer from empty string", "")},
    {"OneAboveLargest", "18446744073709551616", std::nullopt,
     usize_failure("number too large to fit in target type", "18446744073709551616")},
    {"ManyDigits", "+99999999999999999999999", std::nullopt,
     usize_failure("number too large to fit in target type", "+99999999999999999999999")},
    {"Zero", "0", std::nullopt, "\"DIRTALLY_WORKER_THREADS\" cannot be set to 0"},
    {"ZerosWithPlus", "+000", std::nullopt, "\"DIRTALLY_WORKER_THREADS\" cannot be set to 0"},
    {"ByteFF", "\xFF", std::nullopt,
     "\"DIRTALLY_WORKER_THREADS\" must be valid unicode, error: \"\\xFF\""},
    {"DigitsAroundByteFF",
     "4\xFF"
     "2",
     std::nullopt, "\"DIRTALLY_WORKER_THREADS\" must be valid unicode, error: \"4\\xFF2\""},
    {"QuoteControlBackslashAndByteFF", std::string("\"\x01\\\n\0\xFF", 6), std::nullopt,
     "\"DIRTALLY_WORKER_THREADS\" must be valid unicode, error: \"\\\"\\u{1}\\\\\\n\\0\\xFF\""},
};

class WorkerCountVariableTest : public testing::TestWithParam<VariableCase> {};

TEST_P(WorkerCountVariableTest, GivesTheCountOrTheExactFailureText) {
  const VariableCase& c = GetParam();
  const Result<std::size_t, WorkerCountError> result = worker_count_from_variable(c.value);
  if (c.count) {
    ASSERT_TRUE(result.ok()) << result.error().text;
    EXPECT_EQ(result.value(), *c.count);
  } else {
    ASSERT_FALSE(result.ok()) << result.value();
    EXPECT_EQ(result.error().text, c.text);
  }
}

INSTANTIATE_TEST_SUITE_P(Values, WorkerCountVariableTest, testing::ValuesIn(kVariableCases),
                         [](const testing::TestParamInfo<VariableCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace dirtally::probes
