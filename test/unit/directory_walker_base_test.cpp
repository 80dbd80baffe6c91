#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture_files.h"
#include "temporary_directory.h"
#include "walk/directory_walker.h"
#include "walk_expectations.h"
#include "walk_record.h"

namespace dirtally::walk {
namespace {

using test::TemporaryDirectory;
using test::WalkRecord;

// Two chains deeper than the open-directory limit side by side, so the second is opened by its
// path after the root's listing was read ahead; a file at every level.
void make_chains(const std::string& root) {
  test::make_directory(root);
  for (const char* side : {"a", "b"}) {
    std::string directory = root + "/" + side;
    for (std::size_t level = 0; level <= DirectoryWalker::kOpenDirectoryLimit + 2; ++level) {
      test::make_directory(directory);
      test::make_file(directory + "/f", level + 1);
      directory += "/d";
    }
  }
}

// Restores the working directory the test started in.
class WorkingDirectoryGuard {
 public:
  WorkingDirectoryGuard() : fd_(open(".", O_PATH | O_DIRECTORY | O_CLOEXEC)) {}
  ~WorkingDirectoryGuard() {
    if (fd_ >= 0) {
      static_cast<void>(fchdir(fd_));
      close(fd_);
    }
  }
  WorkingDirectoryGuard(const WorkingDirectoryGuard&) = delete;
  WorkingDirectoryGuard& operator=(const WorkingDirectoryGuard&) = delete;

 private:
  int fd_;
};

// A relative root walked while the working directory moves away at every step: the walk is the
// one it would be without the moves, its paths as given.
TEST(DirectoryWalkerBaseTest, ARelativeRootKeepsToTheDirectoryItNamedAtTheStart) {
  const WorkingDirectoryGuard guard;
  const TemporaryDirectory tree;
  make_chains(tree / "tree");
  ASSERT_EQ(chdir(tree.path().c_str()), 0);
  const std::vector<WalkRecord> expected = test::walk_all("tree");
  ASSERT_GT(expected.size(), 4 * DirectoryWalker::kOpenDirectoryLimit);

  for (const bool lent : {false, true}) {
    ASSERT_EQ(chdir(tree.path().c_str()), 0);
    const int base = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(base, 0);
    {
      DirectoryWalker walker = lent ? DirectoryWalker("tree", base) : DirectoryWalker("tree");
      // The root is open once its entry is out: from then on only paths below it are looked up.
      const auto records = test::walk_all(
          walker, [](const DirectoryWalker&, const WalkRecord&) { ASSERT_EQ(chdir("/"), 0); });
      test::expect_walk(records, expected);
    }
    close(base);
  }
}

}  // namespace
}  // namespace dirtally::walk
