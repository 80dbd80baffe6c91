/*
 * Feeds hand-made batches of entry records to RecordTree and checks the bounded report, the
 * progress totals and the errors it makes of them. Records builds a batch in the order of a walk,
 * contents before their directory: files added with file_in_next collect in contents_ until the
 * next directory record takes them over. The sample tree comes with or without file records and
 * deeper levels, while its totals stay the same. Reports are compared as short strings in which
 * the root's name is empty.
 */
#include "scan/record_tree.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

namespace dirtally::scan {
namespace {

// Records as a streamed walk gives them: each directory after its contents.
class Records {
 public:
  // An entry of `bytes` bytes (disk bytes too); a directory's own record adds `below`, what its
  // subdirectories hold.
  Records& add(EntryKind kind, std::uint32_t depth, const std::string& path, std::uint64_t bytes,
               const EntryTotals& below = EntryTotals{}) {
    EntryRecord record;
    record.kind = kind;
    record.depth = depth;
    // The paths of a batch lie end to end in one string, so the offset has to be taken before the
    // path is appended.
    record.path_offset = static_cast<std::uint32_t>(batch_.paths.size());
    batch_.paths += path;
    record.path_length = static_cast<std::uint32_t>(path.size());
    // Counted from the start of the path, not of the batch: `r/a/b` gives 4. The root has its
    // whole path as its name.
    record.name_offset = depth == 0 ? 0 : static_cast<std::uint32_t>(path.rfind('/') + 1);
    record.own.apparent_bytes = bytes;
    record.own.disk_bytes = bytes;
    record.own.inodes = 1;
    if (kind == EntryKind::File) {
      record.own.bytes = bytes;
      record.own.files = 1;
    }
    if (kind == EntryKind::Directory) record.own.directories = 1;
    // Takes in the files collected since the last directory: b has 4096 + 50 = 4146. The totals
    // then add what the subdirectories hold, so r/a gets 4196 + 4146 = 8342.
    record.own += contents_;
    record.totals = record.own;
    record.totals += below;
    if (kind == EntryKind::Directory) contents_ = EntryTotals{};
    batch_.records.push_back(record);
    return *this;
  }
  // A file in the directory whose record comes next: in its own counts.
  Records& file_in_next(std::uint32_t depth, const std::string& path, std::uint64_t bytes,
                        bool recorded = true) {
    // Recorded before the file joins contents_, since add would otherwise count the file twice in
    // its own record. Without a record the file still counts in its directory.
    if (recorded) add(EntryKind::File, depth, path, bytes);
    EntryTotals file;
    file.bytes = file.apparent_bytes = file.disk_bytes = bytes;
    file.files = file.inodes = 1;
    contents_ += file;
    return *this;
  }
  Records& error(std::uint32_t depth, const std::string& path, std::string_view name, int number,
                 const char* syscall) {
    EntryRecord record;
    record.kind = EntryKind::Error;
    record.depth = depth;
    record.path_offset = static_cast<std::uint32_t>(batch_.paths.size());
    batch_.paths += path;
    record.path_length = static_cast<std::uint32_t>(path.size());
    // An empty name puts the offset at the end of the path, which marks an error of the directory
    // itself, as for r/closed; `r/gone` with its name gives 2.
    record.name_offset = static_cast<std::uint32_t>(path.size() - name.size());
    record.error_number = number;
    record.syscall = syscall;
    batch_.records.push_back(record);
    return *this;
  }
  [[nodiscard]] const EntryBatch& batch() const { return batch_; }

 private:
  EntryBatch batch_;
  EntryTotals contents_;
};

EntryTotals directory_totals(std::uint64_t bytes, std::uint64_t files, std::uint64_t directories,
                             std::uint64_t inodes) {
  EntryTotals totals;
  totals.apparent_bytes = totals.disk_bytes = bytes;
  totals.files = files;
  totals.directories = directories;
  totals.inodes = inodes;
  return totals;
}

// r/ (4096) holds a/ (4096: f1 100, b/ (4096: g 50)) and h (10), in that listing order.
Records sample(bool with_files, bool below_depth_one) {
  // Leaving out the deeper records changes only what can be listed: the totals passed for r/a
  // still include b and g (4146 bytes, 1 file, 1 directory, 2 inodes).
  Records records;
  if (below_depth_one) {
    records.file_in_next(3, "r/a/b/g", 50, with_files);
    records.add(EntryKind::Directory, 2, "r/a/b", 4096);
  }
  records.file_in_next(2, "r/a/f1", 100, with_files && below_depth_one);
  records.add(EntryKind::Directory, 1, "r/a", 4096, directory_totals(4146, 1, 1, 2));
  records.file_in_next(1, "r/h", 10, with_files);
  records.add(EntryKind::Directory, 0, "r", 4096, directory_totals(8342, 2, 2, 4));
  return records;
}

ScanSettings settings_of(std::size_t depth, bool all_entries, std::size_t top = SIZE_MAX) {
  ScanSettings settings;
  settings.root = "r";
  settings.depth = depth;
  settings.all_entries = all_entries;
  settings.top = top;
  settings.sort_by = SortOrder::Listing;
  return settings;
}

// The nodes of a report as "name:apparent bytes/directories", breadth-first, children braced.
std::string outline(const ScanReport& report) {
  std::string text;
  for (const ScanResultNode& node : report.nodes) {
    text += node.name + ":" +
            std::to_string(static_cast<std::uint64_t>(node.totals.apparent_bytes)) + "/" +
            std::to_string(node.totals.directories);
    // has_children can be true with a child_count of 0: b in the second case prints `{}`, while a
    // directory at the depth limit prints no braces.
    if (node.has_children) {
      text += "{";
      for (std::size_t i = 0; i < node.child_count; ++i) {
        text += (i ? " " : "") + report.nodes[node.first_child + i].name;
      }
      text += "}";
    }
    if (node.has_rest) text += "+" + std::to_string(node.rest.count);
    text += ";";
  }
  return text;
}

TEST(RecordTreeTest, BuildsTheBoundedTreeTheRecordsDescribe) {
  const struct {
    const char* name;
    ScanSettings settings;
    bool with_files;
    bool below_depth_one;
    const char* expected;
  } cases[] = {
      {"every entry at every depth", settings_of(SIZE_MAX, true), true, true,
       ":12448/3{a h};a:8342/2{b f1};h:10/0;b:4146/1{g};f1:100/0;g:50/0;"},
      {"directories at every depth", settings_of(SIZE_MAX, false), false, true,
       ":12448/3{a};a:8342/2{b};b:4146/1{};"},
      // Without other entries the stream gives every directory; those deeper serve progress.
      {"directories down to one level", settings_of(1, false), false, true,
       ":12448/3{a};a:8342/2;"},
      {"entries down to one level", settings_of(1, true), true, false,
       ":12448/3{a h};a:8342/2;h:10/0;"},
      {"the root alone", settings_of(0, false), false, true, ":12448/3;"},
      {"one child kept", settings_of(1, true, 1), true, false, ":12448/3{a}+1;a:8342/2;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordTree tree(c.settings);
    const Records records = sample(c.with_files, c.below_depth_one);
    const ScanTotals progress = tree.take(records.batch());
    ASSERT_TRUE(tree.complete());
    const ScanReport report = tree.report(false, EntryKind::Directory);
    EXPECT_EQ(outline(report), c.expected);
    // The progress is the same whichever records the batch holds: h's 10 bytes stand in its own
    // record and in r's but count once, and where b has no record its bytes arrive only inside a's
    // totals.
    EXPECT_EQ(static_cast<std::uint64_t>(progress.apparent_bytes), 12448u) << "progress";
    EXPECT_EQ(progress.inodes, 6u);
    EXPECT_EQ(progress.directories, 3u);
  }
}

TEST(RecordTreeTest, KeepsFailuresAndCountsAnUnopenedDirectoryAsItself) {
  Records records;
  records.error(1, "r/closed", "", EACCES, "opendir");
  records.add(EntryKind::Directory, 1, "r/closed", 4096);
  records.error(1, "r/cycle", "cycle", ELOOP, "opendir");
  records.error(1, "r/gone", "gone", ENOENT, "stat");
  records.add(EntryKind::Directory, 0, "r", 4096, directory_totals(4096, 0, 1, 1));
  RecordTree tree(settings_of(1, false));
  tree.take(records.batch());
  const ScanReport report = tree.report(false, EntryKind::Directory);
  // The root's record counts two directories, itself and closed, but the report gives 1, and 0 for
  // closed: a directory that could not be opened keeps its 4096 bytes and leaves the directory
  // count.
  EXPECT_EQ(outline(report), ":8192/1{closed};closed:4096/0;");
  ASSERT_EQ(report.errors.size(), 2u) << "a directory that is its own ancestor is left out";
  EXPECT_EQ(report.errors[0].path, "r/closed");
  EXPECT_EQ(report.errors[0].error_number, EACCES);
  EXPECT_EQ(report.errors[1].path, "r/gone");

  // Deeper than the stream gives records, the directory's own record never comes.
  Records deeper;
  deeper.error(1, "r/closed", "", EACCES, "opendir");
  deeper.add(EntryKind::Directory, 0, "r", 4096, directory_totals(4096, 0, 1, 1));
  RecordTree shallow(settings_of(0, true));
  shallow.take(deeper.batch());
  // The error alone is enough for the same correction: closed has no record here, and the count
  // still drops from 2 to 1.
  EXPECT_EQ(outline(shallow.report(false, EntryKind::Directory)), ":8192/1;");
}

TEST(RecordTreeTest, ARootMetBeforeHasNoCounts) {
  // No batch is taken, so the tree stays incomplete; the report is then a lone node with zero
  // counts, its kind and the already_seen flag matching the arguments.
  RecordTree tree(settings_of(1, false));
  EXPECT_FALSE(tree.complete());
  const ScanReport report = tree.report(true, EntryKind::File);
  ASSERT_EQ(report.nodes.size(), 1u);
  EXPECT_TRUE(report.already_seen);
  EXPECT_EQ(report.nodes[0].kind, EntryKind::File);
  EXPECT_EQ(report.nodes[0].totals.inodes, 0u);
}

}  // namespace
}  // namespace dirtally::scan
