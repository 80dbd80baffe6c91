#include "text/os_error_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>

namespace dirtally::text {
namespace {

struct OsErrorCase {
  std::string_view name;
  int error_number;
  std::string_view expected;  // in the C locale, which the tests never change
};

void PrintTo(const OsErrorCase& c, std::ostream* out) { *out << c.name; }

const OsErrorCase kOsErrorCases[] = {
    {"PermissionDenied", EACCES, "Permission denied (os error 13)"},
    {"NoSuchFile", ENOENT, "No such file or directory (os error 2)"},
    {"InputOutput", EIO, "Input/output error (os error 5)"},
    {"NameTooLong", ENAMETOOLONG, "File name too long (os error 36)"},
    {"Zero", 0, "Success (os error 0)"},
    {"UnknownNumber", 9999, "Unknown error 9999 (os error 9999)"},
    {"Negative", -1, "Unknown error -1 (os error -1)"},
    {"Smallest", INT_MIN, "Unknown error -2147483648 (os error -2147483648)"},
};

class OsErrorTextTest : public testing::TestWithParam<OsErrorCase> {};

TEST_P(OsErrorTextTest, IsLibcMessageThenNumber) {
  EXPECT_EQ(text::os_error_text(GetParam().error_number), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Numbers, OsErrorTextTest, testing::ValuesIn(kOsErrorCases),
                         [](const testing::TestParamInfo<OsErrorCase>& case_info) {
                           return std::string(case_info.param.name);
                         });

TEST(OsErrorTextTest, MessageIsTheOneStrerrorGives) {
  for (const int error_number : {EACCES, ENOENT, EIO, ENAMETOOLONG, ENOTDIR, ELOOP, 9999}) {
    EXPECT_EQ(text::os_error_text(error_number), std::string(std::strerror(error_number)) +
                                                     " (os error " + std::to_string(error_number) +
                                                     ")");
  }
}

}  // namespace
}  // namespace dirtally::text
