#include "walk/directory_walker.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "descriptor_count.h"
#include "fixture_files.h"
#include "temporary_directory.h"
#include "walk/walk_item.h"
#include "walk_as_other_user.h"
#include "walk_expectations.h"
#include "walk_record.h"

namespace dirtally::walk {
namespace {

using test::TemporaryDirectory;
using test::WalkRecord;

// A tree that an unprivileged user may only partly read (its modes deny owner and others alike, so
// a run without root privileges walks as itself). `make` builds it at `tree`; the walk's
// root is `root` inside it ("" for the tree itself); `expected` is the whole walk; `error_after`
// names the entry (relative to the tree, "" for the tree itself) that the walk's first error must
// follow, or is null when the error is the first item.
struct PermissionCase {
  std::string_view name;
  std::string_view root;
  std::function<void(const std::string& tree)> make;
  std::function<std::vector<WalkRecord>(const std::string& tree)> expected;
  const char* error_after;
};

void PrintTo(const PermissionCase& c, std::ostream* out) { *out << c.name; }

class PermissionTest : public testing::TestWithParam<PermissionCase> {};

TEST_P(PermissionTest, FailureNamesTheFailingPathRightAfterItsEntry) {
  const TemporaryDirectory temporary;
  const std::string tree = temporary / "tree";
  GetParam().make(tree);
  const std::string root =
      GetParam().root.empty() ? tree : tree + "/" + std::string(GetParam().root);

  const test::ChildWalk walk = test::walk_as_unprivileged_user(root);

  ASSERT_TRUE(walk.finished) << walk.problem;
  const std::vector<WalkRecord> expected = GetParam().expected(tree);
  test::expect_walk(walk.records, expected);
  std::size_t first_error = 0;
  while (first_error < walk.records.size() &&
         walk.records[first_error].kind != WalkRecord::Kind::Error) {
    ++first_error;
  }
  ASSERT_LT(first_error, walk.records.size()) << "no error";
  if (GetParam().error_after == nullptr) {
    EXPECT_EQ(first_error, 0u);
  } else {
    const std::string relative = GetParam().error_after;
    const std::string entry = relative.empty() ? tree : tree + "/" + relative;
    EXPECT_EQ(first_error, test::index_of_entry(walk.records, entry) + 1) << entry;
  }
  const WalkRecord& error = walk.records[first_error];
  EXPECT_EQ(describe_walk_error({error.path, error.error_number}),
            "IO error for operation on " + *error.path + ": Permission denied (os error 13)");
}

const PermissionCase kPermissionCases[] = {
    {"UnlistableSubdirectory", "",
     [](const std::string& tree) {
       test::make_directory(tree);
       test::make_file(tree + "/plain", 11);
       test::make_directory(tree + "/locked");
       test::make_file(tree + "/locked/hidden", 5);
       test::check_call(chmod((tree + "/locked").c_str(), 0111) == 0, "chmod");
     },
     [](const std::string& tree) {
       return std::vector<WalkRecord>{
           WalkRecord::entry(tree, 0, EntryType::Directory),
           WalkRecord::entry(tree + "/plain", 1, EntryType::Regular, 11),
           WalkRecord::entry(tree + "/locked", 1, EntryType::Directory),
           WalkRecord::error(tree + "/locked", EACCES),
       };
     },
     "locked"},
    {"UnlistableRoot", "",
     [](const std::string& tree) {
       test::make_directory(tree);
       test::make_file(tree + "/plain", 11);
       test::check_call(chmod(tree.c_str(), 0111) == 0, "chmod");
     },
     [](const std::string& tree) {
       return std::vector<WalkRecord>{
           WalkRecord::entry(tree, 0, EntryType::Directory),
           WalkRecord::error(tree, EACCES),
       };
     },
     ""},
    {"ListableButNotSearchable", "",
     [](const std::string& tree) {
       test::make_directory(tree);
       test::make_directory(tree + "/names_only");
       test::make_file(tree + "/names_only/file", 3);
       test::check_call(chmod((tree + "/names_only").c_str(), 0444) == 0, "chmod");
     },
     [](const std::string& tree) {
       return std::vector<WalkRecord>{
           WalkRecord::entry(tree, 0, EntryType::Directory),
           WalkRecord::entry(tree + "/names_only", 1, EntryType::Directory),
           WalkRecord::error(tree + "/names_only/file", EACCES),
       };
     },
     "names_only"},
    {"RootBehindUnsearchableDirectory", "inner",
     [](const std::string& tree) {
       test::make_directory(tree);
       test::make_directory(tree + "/inner");
       test::check_call(chmod(tree.c_str(), 0444) == 0, "chmod");
     },
     [](const std::string& tree) {
       return std::vector<WalkRecord>{WalkRecord::error(tree + "/inner", EACCES)};
     },
     nullptr},
};

INSTANTIATE_TEST_SUITE_P(Trees, PermissionTest, testing::ValuesIn(kPermissionCases),
                         [](const testing::TestParamInfo<PermissionCase>& case_info) {
                           return std::string(case_info.param.name);
                         });

// A process that waits until this one lets it end, for a listing that fails once it is gone.
class WaitingChild {
 public:
  WaitingChild() {
    test::check_call(pipe2(release_, O_CLOEXEC) == 0, "pipe");
    pid_ = fork();
    test::check_call(pid_ >= 0, "fork");
    if (pid_ == 0) {
      close(release_[1]);
      char byte;
      while (read(release_[0], &byte, 1) < 0 && errno == EINTR) {
      }
      _exit(0);
    }
    close(release_[0]);
  }
  WaitingChild(const WaitingChild&) = delete;
  WaitingChild& operator=(const WaitingChild&) = delete;
  ~WaitingChild() {
    end();
    close(release_[1]);
  }

  [[nodiscard]] pid_t pid() const noexcept { return pid_; }
  // Lets the child exit and reaps it; the pipe stays open, so this process's descriptors do not
  // change.
  void end() {
    if (ended_) return;
    ended_ = true;
    const char byte = 0;
    while (write(release_[1], &byte, 1) < 0 && errno == EINTR) {
    }
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }

 private:
  int release_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool ended_ = false;
};

// The file-descriptor listing of a process that has ended fails to read (ENOENT): the error names
// no path, and the walker closes that listing.
TEST(DirectoryWalkerReadFailureTest, FailedReadOfAListingIsAnErrorWithoutPath) {
  WaitingChild child;
  const std::string root = "/proc/" + std::to_string(child.pid()) + "/fd";
  const std::size_t baseline = test::open_descriptor_count();
  DirectoryWalker walker(root);
  ASSERT_EQ(test::record_of(walker.next()), WalkRecord::entry(root, 0, EntryType::Directory));
  ASSERT_EQ(walker.open_directories(), 1u);

  child.end();

  const WalkRecord failure = test::record_of(walker.next());
  EXPECT_EQ(failure, WalkRecord::error(std::nullopt, ENOENT));
  EXPECT_EQ(describe_walk_error({failure.path, failure.error_number}),
            "No such file or directory (os error 2)");
  EXPECT_EQ(walker.open_directories(), 0u);
  EXPECT_EQ(test::open_descriptor_count(), baseline);
  EXPECT_EQ(test::record_of(walker.next()).kind, WalkRecord::Kind::End);
}

}  // namespace
}  // namespace dirtally::walk
