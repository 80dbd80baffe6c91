#include "walk/walk_item.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace dirtally::walk {
namespace {

struct DescriptionCase {
  std::string_view name;
  WalkError error;
  std::string_view expected;
};

void PrintTo(const DescriptionCase& c, std::ostream* out) { *out << c.name; }

const DescriptionCase kDescriptionCases[] = {
    {"WithPath",
     {"/data/locked", EACCES},
     "IO error for operation on /data/locked: Permission denied (os error 13)"},
    {"WithoutPath", {std::nullopt, EIO}, "Input/output error (os error 5)"},
    {"EmptyPathIsStillAPath",
     {std::string(), ENOENT},
     "IO error for operation on : No such file or directory (os error 2)"},
    {"LineFeedKept",
     {"/data/two\nlines", EACCES},
     "IO error for operation on /data/two\nlines: Permission denied (os error 13)"},
    {"BlanksAndQuotesKept",
     {"/data/a \"b\" 'c'", EACCES},
     "IO error for operation on /data/a \"b\" 'c': Permission denied (os error 13)"},
    {"ByteFF",
     {"/data/\xFF", EACCES},
     "IO error for operation on /data/\xEF\xBF\xBD: Permission denied (os error 13)"},
    {"LeadThenAscii",
     {"/data/\xC3(", EACCES},
     "IO error for operation on /data/\xEF\xBF\xBD(: Permission denied (os error 13)"},
    {"TruncatedAtEnd",
     {"/data/x\xE2\x82", ENAMETOOLONG},
     "IO error for operation on /data/x\xEF\xBF\xBD: File name too long (os error 36)"},
    {"ValidUtf8Kept",
     {"/data/caf\xC3\xA9", EACCES},
     "IO error for operation on /data/caf\xC3\xA9: Permission denied (os error 13)"},
    {"UnknownNumber",
     {"/data/x", 9999},
     "IO error for operation on /data/x: Unknown error 9999 (os error 9999)"},
};

class DescribeWalkErrorTest : public testing::TestWithParam<DescriptionCase> {};

TEST_P(DescribeWalkErrorTest, NamesPathAndSystemError) {
  EXPECT_EQ(describe_walk_error(GetParam().error), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Errors, DescribeWalkErrorTest, testing::ValuesIn(kDescriptionCases),
                         [](const testing::TestParamInfo<DescriptionCase>& case_info) {
                           return std::string(case_info.param.name);
                         });

}  // namespace
}  // namespace dirtally::walk
