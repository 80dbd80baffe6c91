#include "walk/directory_walker.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "fixture_files.h"
#include "reference_walk.h"
#include "temporary_directory.h"
#include "walk_expectations.h"
#include "walk_record.h"

namespace dirtally::walk {
namespace {

using test::TemporaryDirectory;
using test::WalkRecord;

// tree/ a(10) b/{c(20) d/{e(30)} empty/} fifo socket to_b -> b to_a -> a dangling -> nowhere
void make_mixed_tree(const std::string& tree) {
  test::make_directory(tree);
  test::make_file(tree + "/a", 10);
  test::make_directory(tree + "/b");
  test::make_file(tree + "/b/c", 20);
  test::make_directory(tree + "/b/d");
  test::make_file(tree + "/b/d/e", 30);
  test::make_directory(tree + "/b/empty");
  test::make_fifo(tree + "/fifo");
  test::make_socket_file(tree + "/socket");
  test::make_symlink("b", tree + "/to_b");
  test::make_symlink("a", tree + "/to_a");
  test::make_symlink("nowhere", tree + "/dangling");
}

std::vector<WalkRecord> mixed_tree_records(const std::string& root, const std::string& prefix,
                                           EntryType root_type) {
  return {
      WalkRecord::entry(root, 0, root_type),
      WalkRecord::entry(prefix + "a", 1, EntryType::Regular, 10),
      WalkRecord::entry(prefix + "b", 1, EntryType::Directory),
      WalkRecord::entry(prefix + "b/c", 2, EntryType::Regular, 20),
      WalkRecord::entry(prefix + "b/d", 2, EntryType::Directory),
      WalkRecord::entry(prefix + "b/d/e", 3, EntryType::Regular, 30),
      WalkRecord::entry(prefix + "b/empty", 2, EntryType::Directory),
      WalkRecord::entry(prefix + "fifo", 1, EntryType::Fifo),
      WalkRecord::entry(prefix + "socket", 1, EntryType::Socket),
      WalkRecord::entry(prefix + "to_b", 1, EntryType::SymbolicLink),
      WalkRecord::entry(prefix + "to_a", 1, EntryType::SymbolicLink),
      WalkRecord::entry(prefix + "dangling", 1, EntryType::SymbolicLink),
  };
}

TEST(DirectoryWalkerOrderTest, FollowsEachListingInTheOrderTheSystemGivesIt) {
  const TemporaryDirectory temporary;
  const std::string tree = temporary / "tree";
  make_mixed_tree(tree);
  for (int i = 0; i < 30; ++i) test::make_file(tree + "/b/many" + std::to_string(i), i);

  EXPECT_EQ(test::walk_all(tree), test::reference_walk(tree));
}

TEST(DirectoryWalkerOrderTest, KeepsGivingTheEndAfterTheLastItem) {
  const TemporaryDirectory temporary;
  DirectoryWalker walker(temporary.path());
  EXPECT_TRUE(std::holds_alternative<WalkEntry>(walker.next()));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::holds_alternative<WalkEnd>(walker.next()));
  EXPECT_EQ(walker.open_directories(), 0u);
}

struct RootSpellingCase {
  std::string_view name;
  std::string_view suffix;     // appended to the tree's path to form the root
  std::string_view separator;  // what entry paths then have between the root and a name
};

void PrintTo(const RootSpellingCase& c, std::ostream* out) { *out << c.name; }

class RootSpellingTest : public testing::TestWithParam<RootSpellingCase> {};

TEST_P(RootSpellingTest, EntryPathsHaveOneSeparatorUnlessTheRootEndsInOne) {
  const TemporaryDirectory temporary;
  const std::string tree = temporary / "tree";
  make_mixed_tree(tree);
  const std::string root = tree + std::string(GetParam().suffix);

  const std::vector<WalkRecord> records = test::walk_all(root);

  test::expect_walk(records, mixed_tree_records(root, tree + std::string(GetParam().separator),
                                                EntryType::Directory));
}

const RootSpellingCase kRootSpellings[] = {
    {"Plain", "", "/"},
    {"TrailingSlash", "/", "/"},
    {"TwoTrailingSlashes", "//", "//"},
    {"DotComponent", "/.", "/./"},
};

INSTANTIATE_TEST_SUITE_P(Spellings, RootSpellingTest, testing::ValuesIn(kRootSpellings),
                         [](const testing::TestParamInfo<RootSpellingCase>& case_info) {
                           return std::string(case_info.param.name);
                         });

// What a kind of root makes the walk deliver. `make` builds below the temporary directory and
// returns the root; `expected` lists the whole walk for that root.
struct RootKindCase {
  std::string_view name;
  std::function<std::string(const TemporaryDirectory&)> make;
  std::function<std::vector<WalkRecord>(const TemporaryDirectory&, const std::string& root)>
      expected;
};

void PrintTo(const RootKindCase& c, std::ostream* out) { *out << c.name; }

class RootKindTest : public testing::TestWithParam<RootKindCase> {};

TEST_P(RootKindTest, DeliversTheRootThenWhatIsBelowIt) {
  const TemporaryDirectory temporary;
  const std::string root = GetParam().make(temporary);

  DirectoryWalker walker(root);
  const std::vector<WalkRecord> records =
      test::walk_all(walker, [](const DirectoryWalker&, const WalkRecord&) {});

  test::expect_walk(records, GetParam().expected(temporary, root));
  EXPECT_EQ(walker.open_directories(), 0u);
}

const RootKindCase kRootKinds[] = {
    {"Directory",
     [](const TemporaryDirectory& t) {
       make_mixed_tree(t / "tree");
       return t / "tree";
     },
     [](const TemporaryDirectory&, const std::string& root) {
       return mixed_tree_records(root, root + "/", EntryType::Directory);
     }},
    {"LinkToDirectory",
     [](const TemporaryDirectory& t) {
       make_mixed_tree(t / "tree");
       test::make_symlink("tree", t / "link");
       return t / "link";
     },
     [](const TemporaryDirectory&, const std::string& root) {
       return mixed_tree_records(root, root + "/", EntryType::SymbolicLink);
     }},
    {"LinkToLinkToDirectory",
     [](const TemporaryDirectory& t) {
       make_mixed_tree(t / "tree");
       test::make_symlink("tree", t / "link");
       test::make_symlink(t / "link", t / "outer");
       return t / "outer";
     },
     [](const TemporaryDirectory&, const std::string& root) {
       return mixed_tree_records(root, root + "/", EntryType::SymbolicLink);
     }},
    {"LinkToDirectoryWithTrailingSlash",
     [](const TemporaryDirectory& t) {
       make_mixed_tree(t / "tree");
       test::make_symlink("tree", t / "link");
       return t / "link/";
     },
     [](const TemporaryDirectory&, const std::string& root) {
       // The trailing "/" makes the system resolve the link: the root is seen as the directory.
       return mixed_tree_records(root, root, EntryType::Directory);
     }},
    {"EmptyDirectory",
     [](const TemporaryDirectory& t) {
       test::make_directory(t / "empty");
       return t / "empty";
     },
     [](const TemporaryDirectory&, const std::string& root) {
       return std::vector<WalkRecord>{WalkRecord::entry(root, 0, EntryType::Directory)};
     }},
    {"RegularFile",
     [](const TemporaryDirectory& t) {
       test::make_file(t / "file", 42);
       return t / "file";
     },
     [](const TemporaryDirectory&, const std::string& root) {
       return std::vector<WalkRecord>{WalkRecord::entry(root, 0, EntryType::Regular, 42)};
     }},
    {"LinkToFile",
     [](const TemporaryDirectory& t) {
       test::make_file(t / "file", 42);
       test::make_symlink("file", t / "link");
       return t / "link";
     },
     [](const TemporaryDirectory&, const std::string& root) {
       return std::vector<WalkRecord>{WalkRecord::entry(root, 0, EntryType::SymbolicLink)};
     }},
    {"Fifo",
     [](const TemporaryDirectory& t) {
       test::make_fifo(t / "fifo");
       return t / "fifo";
     },
     [](const TemporaryDirectory&, const std::string& root) {
       return std::vector<WalkRecord>{WalkRecord::entry(root, 0, EntryType::Fifo)};
     }},
    {"Missing", [](const TemporaryDirectory& t) { return t / "missing"; },
     [](const TemporaryDirectory&, const std::string& root) {
       return std::vector<WalkRecord>{WalkRecord::error(root, ENOENT)};
     }},
    {"DanglingLink",
     [](const TemporaryDirectory& t) {
       test::make_symlink("missing", t / "dangling");
       return t / "dangling";
     },
     [](const TemporaryDirectory&, const std::string& root) {
       return std::vector<WalkRecord>{WalkRecord::error(root, ENOENT)};
     }},
    {"LinkLoop",
     [](const TemporaryDirectory& t) {
       test::make_symlink("loop", t / "loop");
       return t / "loop";
     },
     [](const TemporaryDirectory&, const std::string& root) {
       return std::vector<WalkRecord>{WalkRecord::error(root, ELOOP)};
     }},
    {"BelowAFile",
     [](const TemporaryDirectory& t) {
       test::make_file(t / "file", 1);
       return t / "file/below";
     },
     [](const TemporaryDirectory&, const std::string& root) {
       return std::vector<WalkRecord>{WalkRecord::error(root, ENOTDIR)};
     }},
    {"Empty", [](const TemporaryDirectory&) { return std::string(); },
     [](const TemporaryDirectory&, const std::string& root) {
       return std::vector<WalkRecord>{WalkRecord::error(root, ENOENT)};
     }},
};

INSTANTIATE_TEST_SUITE_P(Roots, RootKindTest, testing::ValuesIn(kRootKinds),
                         [](const testing::TestParamInfo<RootKindCase>& case_info) {
                           return std::string(case_info.param.name);
                         });

// Restores the working directory when the test ends, however it ends.
class WorkingDirectoryScope {
 public:
  explicit WorkingDirectoryScope(const std::string& directory)
      : former_(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    test::check_call(former_ >= 0, "open working directory");
    test::check_call(chdir(directory.c_str()) == 0, "chdir");
  }
  WorkingDirectoryScope(const WorkingDirectoryScope&) = delete;
  WorkingDirectoryScope& operator=(const WorkingDirectoryScope&) = delete;
  ~WorkingDirectoryScope() {
    if (fchdir(former_) != 0) ADD_FAILURE() << "the working directory was not restored";
    close(former_);
  }

 private:
  int former_;
};

TEST(DirectoryWalkerOrderTest, RelativeRootsGiveRelativePaths) {
  const TemporaryDirectory temporary;
  make_mixed_tree(temporary / "tree");
  const WorkingDirectoryScope scope(temporary.path());

  test::expect_walk(test::walk_all("tree"),
                    mixed_tree_records("tree", "tree/", EntryType::Directory));
  test::expect_walk(test::walk_all("./tree"),
                    mixed_tree_records("./tree", "./tree/", EntryType::Directory));
}

TEST(DirectoryWalkerOrderTest, FileSystemRootGivesOneSlashBeforeEachName) {
  DirectoryWalker walker("/");
  EXPECT_EQ(test::record_of(walker.next()), WalkRecord::entry("/", 0, EntryType::Directory));
  for (int i = 0; i < 3; ++i) {
    const WalkRecord record = test::record_of(walker.next());
    ASSERT_EQ(record.kind, WalkRecord::Kind::Entry);
    EXPECT_EQ(record.path->rfind('/'), 0u) << *record.path;
    EXPECT_NE(record.path->compare(0, 2, "//"), 0) << *record.path;
    if (record.type == EntryType::Directory) break;  // its names would come next
  }
}

TEST(DirectoryWalkerOrderTest, DescendsNoLinkBelowTheRootWhateverItPointsTo) {
  const TemporaryDirectory temporary;
  const std::string tree = temporary / "tree";
  test::make_directory(tree);
  test::make_directory(tree + "/inner");
  test::make_file(tree + "/inner/file", 5);
  test::make_symlink(tree + "/inner", tree + "/inner/back");  // a loop if it were followed
  test::make_directory(temporary / "outside");
  test::make_file(temporary / "outside/bait", 1);
  test::make_symlink(temporary / "outside", tree + "/to_outside");
  test::make_symlink(".", tree + "/to_self");

  const std::vector<WalkRecord> records = test::walk_all(tree);

  test::expect_walk(records,
                    {
                        WalkRecord::entry(tree, 0, EntryType::Directory),
                        WalkRecord::entry(tree + "/inner", 1, EntryType::Directory),
                        WalkRecord::entry(tree + "/inner/file", 2, EntryType::Regular, 5),
                        WalkRecord::entry(tree + "/inner/back", 2, EntryType::SymbolicLink),
                        WalkRecord::entry(tree + "/to_outside", 1, EntryType::SymbolicLink),
                        WalkRecord::entry(tree + "/to_self", 1, EntryType::SymbolicLink),
                    });
}

TEST(DirectoryWalkerOrderTest, WalksNamesThatAreNotUtf8) {
  const TemporaryDirectory temporary;
  const std::string tree = temporary / "tree";
  test::make_directory(tree);
  const std::string odd_directory = tree + "/\xFF\xFE";
  test::make_directory(odd_directory);
  test::make_file(odd_directory + "/\xC3(", 9);
  test::make_file(tree + "/line\nfeed", 4);

  test::expect_walk(test::walk_all(tree),
                    {
                        WalkRecord::entry(tree, 0, EntryType::Directory),
                        WalkRecord::entry(odd_directory, 1, EntryType::Directory),
                        WalkRecord::entry(odd_directory + "/\xC3(", 2, EntryType::Regular, 9),
                        WalkRecord::entry(tree + "/line\nfeed", 1, EntryType::Regular, 4),
                    });
}

}  // namespace
}  // namespace dirtally::walk
