#include "text/utf8.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>

namespace dirtally::text {
namespace {

// U+FFFD REPLACEMENT CHARACTER in UTF-8.
constexpr std::string_view R = "\xEF\xBF\xBD";

// Bytes written as numbers, so no escape sequence can swallow the character after it.
std::string bytes(std::initializer_list<unsigned char> values) {
  return std::string(values.begin(), values.end());
}

// Text glued from pieces such as "a", R, "b".
std::string text(std::initializer_list<std::string_view> pieces) {
  std::string joined;
  for (const std::string_view piece : pieces) joined += piece;
  return joined;
}

struct LossyCase {
  std::string_view name;
  std::string input;
  std::string expected;
};

void PrintTo(const LossyCase& c, std::ostream* out) { *out << c.name; }

const LossyCase kWellFormed[] = {
    {"Empty", "", ""},
    {"Ascii", "plain name.txt", "plain name.txt"},
    {"NulAndDelete", bytes({'a', 0x00, 0x7F, 'b'}), bytes({'a', 0x00, 0x7F, 'b'})},
    {"ControlsQuotesAndLineFeed", "a\nb\t\"c'\\", "a\nb\t\"c'\\"},
    {"SmallestTwoBytes", bytes({0xC2, 0x80}), bytes({0xC2, 0x80})},
    {"TwoBytes", bytes({0xC3, 0xA9}), bytes({0xC3, 0xA9})},
    {"LargestTwoBytes", bytes({0xDF, 0xBF}), bytes({0xDF, 0xBF})},
    {"SmallestThreeBytes", bytes({0xE0, 0xA0, 0x80}), bytes({0xE0, 0xA0, 0x80})},
    {"ThreeBytes", bytes({0xE2, 0x82, 0xAC}), bytes({0xE2, 0x82, 0xAC})},
    {"LastBeforeSurrogates", bytes({0xED, 0x9F, 0xBF}), bytes({0xED, 0x9F, 0xBF})},
    {"FirstAfterSurrogates", bytes({0xEE, 0x80, 0x80}), bytes({0xEE, 0x80, 0x80})},
    {"ReplacementCharacterItself", std::string(R), std::string(R)},
    {"SmallestFourBytes", bytes({0xF0, 0x90, 0x80, 0x80}), bytes({0xF0, 0x90, 0x80, 0x80})},
    {"FourBytes", bytes({0xF0, 0x9F, 0x98, 0x80}), bytes({0xF0, 0x9F, 0x98, 0x80})},
    {"LargestCodePoint", bytes({0xF4, 0x8F, 0xBF, 0xBF}), bytes({0xF4, 0x8F, 0xBF, 0xBF})},
    {"MixedLengths", bytes({'a', 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80, 'z'}),
     bytes({'a', 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80, 'z'})},
};

const LossyCase kIllFormed[] = {
    // The cases that a failing path's description must show.
    {"ByteFF", bytes({0xFF}), text({R})},
    {"LeadFollowedByAscii", bytes({0xC3, 0x28}), text({R, "("})},
    {"TruncatedAtEnd", bytes({'n', 'a', 'm', 'e', 0xE2, 0x82}), text({"name", R})},
    // The Unicode Standard's examples of U+FFFD substitution of maximal subparts.
    {"MaximalSubpartsTable",
     bytes({0x61, 0xF1, 0x80, 0x80, 0xE1, 0x80, 0xC2, 0x62, 0x80, 0x63, 0x80, 0xBF, 0x64}),
     text({"a", R, R, R, "b", R, "c", R, R, "d"})},
    {"NonShortestForms", bytes({0xC0, 0xAF, 0xE0, 0x80, 0xBF, 0xF0, 0x81, 0x82, 0x41}),
     text({R, R, R, R, R, R, R, R, "A"})},
    {"IllFormedSequencesForSurrogates",
     bytes({0xED, 0xA0, 0x80, 0xED, 0xBF, 0xBF, 0xED, 0xAF, 0x41}),
     text({R, R, R, R, R, R, R, R, "A"})},
    {"OtherIllFormedSequences", bytes({0xF4, 0x91, 0x92, 0x93, 0xFF, 0x41, 0x80, 0xBF, 0x42}),
     text({R, R, R, R, R, "A", R, R, "B"})},
    {"TruncatedSequences", bytes({0xE1, 0x80, 0xE2, 0xF0, 0x91, 0x92, 0xF1, 0xBF, 0x41}),
     text({R, R, R, R, "A"})},
    // Single rules of the scan.
    {"Surrogate", bytes({0xED, 0xA0, 0x80}), text({R, R, R})},
    {"OverlongTwoBytes", bytes({0xC0, 0xAF}), text({R, R})},
    {"OverlongLeadC1", bytes({0xC1, 0xBF}), text({R, R})},
    {"OverlongThreeBytes", bytes({0xE0, 0x80, 0xAF}), text({R, R, R})},
    {"OverlongFourBytes", bytes({0xF0, 0x80, 0x80, 0xAF}), text({R, R, R, R})},
    {"AboveLargestCodePoint", bytes({0xF4, 0x90, 0x80, 0x80}), text({R, R, R, R})},
    {"LeadF5", bytes({0xF5, 0x80, 0x80, 0x80}), text({R, R, R, R})},
    {"LoneContinuation", bytes({0x80}), text({R})},
    {"TruncatedFourBytesAtEnd", bytes({0xF0, 0x9F, 0x98}), text({R})},
    {"TruncatedBeforeAscii", bytes({0xF0, 0x9F, 'A'}), text({R, "A"})},
    {"TruncatedBeforeValidCharacter", bytes({0xE2, 0x82, 0xE2, 0x82, 0xAC}),
     text({R, bytes({0xE2, 0x82, 0xAC})})},
    {"LeadAtEnd", bytes({'x', 0xC3}), text({"x", R})},
    {"FourBytesCutByNul", bytes({0xF0, 0x9F, 0x00}), text({R, std::string_view("\0", 1)})},
};

class LossyUtf8Test : public testing::TestWithParam<LossyCase> {};

TEST_P(LossyUtf8Test, ReplacesEachMaximalIllFormedSubpartOnce) {
  EXPECT_EQ(text::lossy_utf8(GetParam().input), GetParam().expected);
}

std::string case_name(const testing::TestParamInfo<LossyCase>& case_info) {
  return std::string(case_info.param.name);
}

INSTANTIATE_TEST_SUITE_P(WellFormed, LossyUtf8Test, testing::ValuesIn(kWellFormed), case_name);
INSTANTIATE_TEST_SUITE_P(IllFormed, LossyUtf8Test, testing::ValuesIn(kIllFormed), case_name);

}  // namespace
}  // namespace dirtally::text
