#include "text/debug_form.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

#include "text/utf8.h"

namespace dirtally::text {
namespace {

struct Utf8Case {
  std::string_view name;
  std::string bytes;
  bool valid;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Utf8Case& c, std::ostream* out) { *out << c.name; }

const Utf8Case kUtf8Cases[] = {
    {"Empty", "", true},
    {"Ascii", "abc 123", true},
    {"Nul", std::string("a\0b", 3), true},
    {"TwoBytes", "\xC3\xA9", true},
    {"ThreeBytes", "\xE2\x82\xAC", true},
    {"FourBytes", "\xF0\x9F\x98\x80", true},
    {"Largest", "\xF4\x8F\xBF\xBF", true},
    {"LastBeforeSurrogates", "\xED\x9F\xBF", true},
    {"ByteFF", "\xFF", false},
    {"StrayContinuation", "\x80", false},
    {"OverlongTwoBytes", "\xC0\x80", false},
    {"OverlongLeadC1", "\xC1\xBF", false},
    {"OverlongThreeBytes", "\xE0\x9F\xBF", false},
    {"OverlongFourBytes", "\xF0\x8F\xBF\xBF", false},
    {"Surrogate", "\xED\xA0\x80", false},
    {"AboveLargest", "\xF4\x90\x80\x80", false},
    {"LeadF5", "\xF5\x80\x80\x80", false},
    {"Truncated", "\xE2\x82", false},
    {"TruncatedBeforeAscii",
     "\xE2\x82"
     "A",
     false},
    {"ValidThenInvalid", "ok\xC3", false},
};

class Utf8ValidityTest : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8ValidityTest, AcceptsOnlyWellFormedSequences) {
  EXPECT_EQ(text::is_valid_utf8(GetParam().bytes), GetParam().valid);
}

INSTANTIATE_TEST_SUITE_P(Bytes, Utf8ValidityTest, testing::ValuesIn(kUtf8Cases),
                         [](const testing::TestParamInfo<Utf8Case>& info) {
                           return std::string(info.param.name);
                         });

TEST(Utf8ScanTest, DecodesCodePointAndLength) {
  const std::string_view bytes = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  struct Expected {
    std::size_t position;
    char32_t code_point;
    std::size_t length;
  };
  for (const Expected& expected : {Expected{0, U'a', 1}, Expected{1, U'\u00E9', 2},
                                   Expected{3, U'\u20AC', 3}, Expected{6, U'\U0001F600', 4}}) {
    const text::Utf8Scan scan = text::scan_utf8(bytes, expected.position);
    EXPECT_EQ(scan.kind, text::Utf8Scan::Kind::Character) << expected.position;
    EXPECT_EQ(scan.code_point, expected.code_point) << expected.position;
    EXPECT_EQ(scan.length, expected.length) << expected.position;
  }
  // A continuation byte starts no character.
  EXPECT_EQ(text::scan_utf8(bytes, 2).kind, text::Utf8Scan::Kind::IllFormed);
}

struct DebugFormCase {
  std::string_view name;
  std::string bytes;
  std::string_view form;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const DebugFormCase& c, std::ostream* out) { *out << c.name; }

const DebugFormCase kDebugFormCases[] = {
    {"Empty", "", R"("")"},
    {"Plain", "4 threads", R"("4 threads")"},
    {"DoubleQuote", "a\"b", R"("a\"b")"},
    {"SingleQuote", "a'b", R"("a\'b")"},
    {"Backslash", "a\\b", R"("a\\b")"},
    {"NamedControls", std::string("\n\r\t\0", 4), R"("\n\r\t\0")"},
    {"OtherC0Controls", "\x01\x1B\x1F", R"("\u{1}\u{1b}\u{1f}")"},
    {"Delete", "\x7F", R"("\u{7f}")"},
    {"C1Controls", "\xC2\x80\xC2\x9F", R"("\u{80}\u{9f}")"},
    {"NonAsciiKept", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
     "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
    {"NoBreakSpaceKept", "\xC2\xA0", "\"\xC2\xA0\""},
    {"ByteFF", "\xFF", R"("\xFF")"},
    {"LowByteUpperCaseHex", "\xC0\xAF", R"("\xC0\xAF")"},
    {"TruncatedSequenceEachByte",
     "\xE2\x82"
     "A",
     R"("\xE2\x82A")"},
    {"SurrogateEachByte", "\xED\xA0\x80", R"("\xED\xA0\x80")"},
    {"Mixed", "x\xFE\"\x02\xC3\xA9\xFF",
     R"("x\xFE\"\u{2})"
     "\xC3\xA9"
     R"(\xFF")"},
};

class DebugFormTest : public testing::TestWithParam<DebugFormCase> {};

TEST_P(DebugFormTest, QuotesAndEscapes) {
  EXPECT_EQ(text::debug_form(GetParam().bytes), GetParam().form);
}

INSTANTIATE_TEST_SUITE_P(Bytes, DebugFormTest, testing::ValuesIn(kDebugFormCases),
                         [](const testing::TestParamInfo<DebugFormCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace dirtally::text
