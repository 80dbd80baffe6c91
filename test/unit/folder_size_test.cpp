#include "folder_size/folder_size.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture_files.h"
#include "temporary_directory.h"

namespace dirtally::folder_size {
namespace {

using test::TemporaryDirectory;
using Kind = FolderSizeError::Kind;

TEST(FolderSizeTest, SumsTheSizesOfRegularFilesOnlyAtEveryDepth) {
  const TemporaryDirectory temporary;
  const std::string root = temporary / "root";
  test::make_directory(root);
  test::make_file(root + "/a", 1000);
  test::make_directory(root + "/sub");
  test::make_file(root + "/sub/b", 234);
  test::make_directory(root + "/sub/deeper");
  test::make_file(root + "/sub/deeper/c", 5);
  test::make_symlink(root + "/a", root + "/link");
  test::make_fifo(root + "/fifo");

  const auto total = get_folder_size(root);
  ASSERT_TRUE(total.ok()) << total.error().subject;
  EXPECT_EQ(total.value(), ByteTotal{1239});
}

TEST(FolderSizeTest, AnEmptyDirectoryTotalsZero) {
  const TemporaryDirectory temporary;
  const auto total = get_folder_size(temporary.path());
  ASSERT_TRUE(total.ok());
  EXPECT_EQ(total.value(), ByteTotal{0});
}

// Each root that is not a directory fails with its kind and the path as given.
TEST(FolderSizeTest, ARootThatIsNoDirectoryFailsWithThePathAsGiven) {
  const TemporaryDirectory temporary;
  const std::string file = temporary / "file";
  test::make_file(file, 10);
  test::make_symlink(temporary / "nowhere", temporary / "dangling");
  struct Case {
    std::string path;
    Kind kind;
  };
  const std::vector<Case> cases = {
      {"", Kind::PathMissing},
      {temporary / "missing", Kind::PathMissing},
      {temporary / "dangling", Kind::PathMissing},
      {temporary.path() + std::string("\0/file", 6), Kind::PathMissing},
      {file + "/x", Kind::PathMissing},
      {file, Kind::NotADirectory},
      {"/dev/null", Kind::NotADirectory},
  };
  for (const Case& c : cases) {
    const auto total = get_folder_size(c.path);
    ASSERT_FALSE(total.ok()) << c.path;
    EXPECT_EQ(total.error().kind, c.kind) << c.path;
    EXPECT_EQ(total.error().subject, c.path);
  }
}

// 25 levels of 200-byte names: the full path of the deepest exceeds PATH_MAX, so the walk fails
// there, and the error describes the directory it could not open.
TEST(FolderSizeTest, AWalkThatFailsGivesTheWalkErrorsDescription) {
  const TemporaryDirectory temporary;
  const std::string name(200, 'd');
  std::vector<int> handles{test::open_directory_at(AT_FDCWD, temporary.path())};
  std::string deepest = temporary.path();
  for (int level = 0; level < 25; ++level) {
    test::make_directory_at(handles.back(), name);
    handles.push_back(test::open_directory_at(handles.back(), name));
    deepest += "/" + name;
  }
  for (const int fd : handles) close(fd);

  const auto total = get_folder_size(temporary.path());
  ASSERT_FALSE(total.ok());
  EXPECT_EQ(total.error().kind, Kind::WalkFailed);
  const std::string& description = total.error().subject;
  EXPECT_EQ(description.rfind("IO error for operation on " + temporary.path() + "/", 0), 0u)
      << description;
  EXPECT_TRUE(description.ends_with(": File name too long (os error 36)")) << description;
}

}  // namespace
}  // namespace dirtally::folder_size
