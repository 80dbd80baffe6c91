/*
 * Compares du's lines with literal texts at three levels: the size alone, the path after it, and
 * the choice of entries and counts. The size cases run one shared list of values through
 * append_size_text under different forms. The name cases bind a form to an operand with
 * with_operand and append a root line and a child line. The last test changes one bound form step
 * by step, so its later checks depend on the settings made before them.
 */
#include "scan/du_line_form.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "text/du_size_text.h"

namespace dirtally::scan {
namespace {

using text::SizeForm;

// Typed as ByteTotal so that the shifts below happen at its width; a plain 1 << 64 would be
// undefined.
constexpr ByteTotal kOne = 1;

// Sizes across every unit boundary du rounds at, and beyond 64 bits.
const std::vector<ByteTotal> kValues = {
    0,
    1,
    999,
    1000,
    1023,
    1024,
    1025,
    10239,
    10240,
    10241,
    1048575,
    1048576,
    1572864,
    kOne << 33,
    (kOne << 64) - 1,
    kOne << 90,
    ~ByteTotal{0},
};

struct SizeCase {
  const char* name;
  // As the cases use its values: the unit in bytes, whether a fitting unit is picked per value,
  // whether its letter is written, the step between units, and whether a B follows, giving kB at
  // 1000 and MiB at 1024.
  SizeForm form;
  // The texts of kValues, in order, as GNU du writes them.
  std::vector<const char*> texts;
};

// Fractions round up, not to nearest: 1025 bytes are 2 kibibytes. The human-readable forms keep
// one decimal below ten and round that up too, so 1025 gives 1.1K while 10239 gives 10K. Rounding
// can carry into the next unit, as 1048575 does to reach 1.0M. Y is the largest letter, so 2^90
// stays 1024Y.
const SizeCase kSizeCases[] = {
    {"Kibibytes",
     {1024, false, false, 1024, false},
     {"0", "1", "1", "1", "1", "1", "2", "10", "10", "11", "1024", "1024", "1536", "8388608",
      "18014398509481984", "1208925819614629174706176", "332306998946228968225951765070086144"}},
    {"Bytes",
     {1, false, false, 1024, false},
     {"0", "1", "999", "1000", "1023", "1024", "1025", "10239", "10240", "10241", "1048575",
      "1048576", "1572864", "8589934592", "18446744073709551615", "1237940039285380274899124224",
      "340282366920938463463374607431768211455"}},
    {"MebibytesWithTheirLetter",
     {1048576, false, true, 1024, false},
     {"0M", "1M", "1M", "1M", "1M", "1M", "1M", "1M", "1M", "1M", "1M", "1M", "2M", "8192M",
      "17592186044416M", "1180591620717411303424M", "324518553658426726783156020576256M"}},
    {"KilobytesWithB",
     {1000, false, true, 1000, true},
     {"0kB", "1kB", "1kB", "1kB", "2kB", "2kB", "2kB", "11kB", "11kB", "11kB", "1049kB", "1049kB",
      "1573kB", "8589935kB", "18446744073709552kB", "1237940039285380274899125kB",
      "340282366920938463463374607431768212kB"}},
    {"MebibytesWithIB",
     {1048576, false, true, 1024, true},
     {"0MiB", "1MiB", "1MiB", "1MiB", "1MiB", "1MiB", "1MiB", "1MiB", "1MiB", "1MiB", "1MiB",
      "1MiB", "2MiB", "8192MiB", "17592186044416MiB", "1180591620717411303424MiB",
      "324518553658426726783156020576256MiB"}},
    {"BlocksOfThree",
     {3, false, false, 1024, false},
     {"0", "1", "333", "334", "341", "342", "342", "3413", "3414", "3414", "349525", "349526",
      "524288", "2863311531", "6148914691236517205", "412646679761793424966374742",
      "113427455640312821154458202477256070485"}},
    {"HumanReadable",
     {1, true, true, 1024, false},
     {"0", "1", "999", "1000", "1023", "1.0K", "1.1K", "10K", "10K", "11K", "1.0M", "1.0M", "1.5M",
      "8.0G", "16E", "1024Y", "281474976710656Y"}},
    {"Si",
     {1, true, true, 1000, false},
     {"0", "1", "999", "1.0k", "1.1k", "1.1k", "1.1k", "11k", "11k", "11k", "1.1M", "1.1M", "1.6M",
      "8.6G", "19E", "1238Y", "340282366920939Y"}},
    {"ExabytesWithB",
     {1000000000000000000ULL, false, true, 1000, true},
     {"0EB", "1EB", "1EB", "1EB", "1EB", "1EB", "1EB", "1EB", "1EB", "1EB", "1EB", "1EB", "1EB",
      "1EB", "19EB", "1237940040EB", "340282366920938463464EB"}},
    {"LargestBlock",
     {UINT64_MAX, false, false, 1024, false},
     {"0", "1", "1", "1", "1", "1", "1", "1", "1", "1", "1", "1", "1", "1", "1", "67108865",
      "18446744073709551617"}},
};

class SizeText : public testing::TestWithParam<SizeCase> {};

TEST_P(SizeText, IsWhatDuWrites) {
  const SizeCase& c = GetParam();
  // The loop indexes texts by position in kValues, so a case with too few texts must stop here.
  ASSERT_EQ(c.texts.size(), kValues.size());
  for (std::size_t i = 0; i < kValues.size(); ++i) {
    // Text already in the string must survive the append.
    std::string out = "x";
    text::append_size_text(out, kValues[i], c.form);
    EXPECT_EQ(out, std::string("x") + c.texts[i]) << "value #" << i;
  }
}

INSTANTIATE_TEST_SUITE_P(DuForms, SizeText, testing::ValuesIn(kSizeCases),
                         [](const testing::TestParamInfo<SizeCase>& info) {
                           return std::string(info.param.name);
                         });

struct NameCase {
  const char* name;
  std::string_view operand;
  std::string_view walked_path;  // as the walk names an entry one level below
  std::string_view root_line;
  std::string_view child_line;
};

// Slashes at the operand's end shrink to one while inner ones stay: .//t/s/// becomes .//t/s/.
// Exactly two slashes are kept, since POSIX lets // differ from /, but three are the plain root.
const NameCase kNameCases[] = {
    {"Plain", "d", "d/a", "d", "d/a"},
    {"TrailingSlash", "d/", "d/a", "d/", "d/a"},
    {"DoubledTrailingSlashes", "d//", "d/a", "d/", "d/a"},
    {"Root", "/", "/usr", "/", "/usr"},
    {"TwoSlashesKeepTheirMeaning", "//", "/usr", "//", "//usr"},
    {"ThreeSlashesAreTheRoot", "///", "/usr", "/", "/usr"},
    {"Dot", ".", "./a", ".", "./a"},
    {"DotSlash", "./", "./a", "./", "./a"},
    {"InnerSlashesKept", ".//t/s///", ".//t/s/a", ".//t/s/", ".//t/s/a"},
    {"NotUtf8", "\xff/", "\xff/\xfe", "\xff/", "\xff/\xfe"},
};

class DuNames : public testing::TestWithParam<NameCase> {};

TEST_P(DuNames, AreWrittenAsDuWritesThem) {
  const NameCase& c = GetParam();
  DuLineForm form;
  form.size = SizeForm{1, false, false, 1024, false};
  form.all = true;
  const DuLineForm mine = form.with_operand(c.operand);
  EntryTotals totals;
  totals.disk_bytes = 7;
  std::string lines;
  mine.append_line(lines, EntryKind::Directory, 0, totals, totals, EntryTimes{}, c.operand);
  // The walk's path may start differently from the operand: for // it names /usr, and the form has
  // to write //usr.
  mine.append_line(lines, EntryKind::File, 1, totals, totals, EntryTimes{}, c.walked_path);
  EXPECT_EQ(lines, "7\t" + std::string(c.root_line) + "\n7\t" + std::string(c.child_line) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Operands, DuNames, testing::ValuesIn(kNameCases),
                         [](const testing::TestParamInfo<NameCase>& info) {
                           return std::string(info.param.name);
                         });

// Which entries get a line, and what number it shows.
TEST(DuLineChoice, DepthKindThresholdAndOwnShare) {
  DuLineForm form;
  form.size = SizeForm{1, false, false, 1024, false};
  form.max_depth = 1;
  DuLineForm mine = form.with_operand("d");
  // The operand itself gets a line even when it is a file and all is off.
  EXPECT_TRUE(mine.may_write(EntryKind::File, 0));
  EXPECT_TRUE(mine.may_write(EntryKind::Directory, 1));
  EXPECT_FALSE(mine.may_write(EntryKind::File, 1));
  EXPECT_FALSE(mine.may_write(EntryKind::Directory, 2));
  EXPECT_FALSE(mine.may_write(EntryKind::Error, 0));
  mine.all = true;
  EXPECT_TRUE(mine.may_write(EntryKind::Symlink, 1));

  // The six counts differ, so the number in a line tells which of them was picked.
  EntryTotals totals;
  totals.disk_bytes = 100;
  totals.apparent_bytes = 50;
  totals.inodes = 3;
  EntryTotals own;
  own.disk_bytes = 10;
  own.apparent_bytes = 5;
  own.inodes = 1;
  const auto line = [&](DuLineForm f, EntryKind kind) {
    std::string out;
    f.append_line(out, kind, 1, totals, own, EntryTimes{}, "d/x");
    return out;
  };
  EXPECT_EQ(line(mine, EntryKind::Directory), "100\td/x\n");
  mine.separate_dirs = true;
  EXPECT_EQ(line(mine, EntryKind::Directory), "10\td/x\n");
  // A file keeps showing its total with separate_dirs on.
  EXPECT_EQ(line(mine, EntryKind::File), "100\td/x\n");
  mine.measure = DuMeasure::ApparentBytes;
  EXPECT_EQ(line(mine, EntryKind::Directory), "5\td/x\n");
  mine.measure = DuMeasure::Inodes;
  mine.end = '\0';
  // The length is given because reading a C string would stop at the NUL: 1, tab, d, /, x and NUL
  // make 6.
  EXPECT_EQ(line(mine, EntryKind::Directory), std::string("1\td/x\0", 6));

  // Back to disk bytes, so the thresholds below are held against 100.
  mine.separate_dirs = false;
  mine.measure = DuMeasure::DiskBytes;
  mine.end = '\n';
  for (const auto& [threshold, written] :
       std::vector<std::pair<std::int64_t, bool>>{{100, true},
                                                  {101, false},
                                                  {-100, true},
                                                  {-99, false},
                                                  {INT64_MIN, true},
                                                  {INT64_MAX, false}}) {
    // A positive threshold is a minimum and a negative one a maximum, both inclusive: 100 passes
    // 100 and -100 but not 101 or -99. The magnitude of INT64_MIN, 2^63, does not fit in an
    // int64_t, so that case cannot rest on plain negation.
    mine.threshold = threshold;
    EXPECT_EQ(!line(mine, EntryKind::File).empty(), written) << threshold;
  }
}

}  // namespace
}  // namespace dirtally::scan
