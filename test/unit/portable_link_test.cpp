// The shipped add-on's link: its own libstdc++ and libgcc, and replacements for the glibc symbols
// newer than 2.17 (src/glibc/old_symbol_versions.cpp). A probe library linked the same way must
// unwind exceptions, stat and list files exactly as the system's glibc does, and run threads.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "temporary_directory.h"

namespace dirtally::test {
namespace {

#ifdef DIRTALLY_PORTABLE_PROBE

class PortableLink : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    probe_ = dlopen(DIRTALLY_PORTABLE_PROBE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(probe_, nullptr) << dlerror();
  }

  template <typename Function>
  static Function* symbol(const char* name) {
    void* address = dlsym(probe_, name);
    EXPECT_NE(address, nullptr) << name;
    return reinterpret_cast<Function*>(address);
  }

  static inline void* probe_ = nullptr;
};

TEST_F(PortableLink, ExceptionsUnwindThroughItsOwnRuntime) {
  auto* exceptions = symbol<int(int)>("dirtally_probe_exceptions");
  EXPECT_EQ(exceptions(1000), 1000);
}

struct StatOutcome {
  int result;
  int error;
  struct stat status;
};

void expect_same_status(const StatOutcome& probe, const StatOutcome& system,
                        const std::string& what) {
  ASSERT_EQ(probe.result, system.result) << what;
  if (system.result != 0) {
    EXPECT_EQ(probe.error, system.error) << what;
    return;
  }
  EXPECT_EQ(probe.status.st_dev, system.status.st_dev) << what;
  EXPECT_EQ(probe.status.st_ino, system.status.st_ino) << what;
  EXPECT_EQ(probe.status.st_mode, system.status.st_mode) << what;
  EXPECT_EQ(probe.status.st_nlink, system.status.st_nlink) << what;
  EXPECT_EQ(probe.status.st_uid, system.status.st_uid) << what;
  EXPECT_EQ(probe.status.st_size, system.status.st_size) << what;
  EXPECT_EQ(probe.status.st_blocks, system.status.st_blocks) << what;
  EXPECT_EQ(probe.status.st_mtim.tv_sec, system.status.st_mtim.tv_sec) << what;
  EXPECT_EQ(probe.status.st_mtim.tv_nsec, system.status.st_mtim.tv_nsec) << what;
}

template <typename Call>
StatOutcome outcome_of(Call call) {
  StatOutcome outcome{};
  errno = 0;
  outcome.result = call(&outcome.status);
  outcome.error = errno;
  return outcome;
}

TEST_F(PortableLink, StatFamilyMatchesGlibc) {
  auto* probe_stat = symbol<int(const char*, struct stat*)>("dirtally_probe_stat");
  auto* probe_lstat = symbol<int(const char*, struct stat*)>("dirtally_probe_lstat");
  auto* probe_fstatat = symbol<int(int, const char*, struct stat*, int)>("dirtally_probe_fstatat");
  auto* probe_fstat = symbol<int(int, struct stat*)>("dirtally_probe_fstat");

  TemporaryDirectory dir;
  const std::string root = dir.path();
  std::ofstream(root + "/file") << std::string(1234, 'x');
  check_call(mkdir((root + "/dir").c_str(), 0755) == 0, "mkdir");
  check_call(symlink("file", (root + "/link").c_str()) == 0, "symlink");
  check_call(symlink("missing", (root + "/dangling").c_str()) == 0, "symlink");
  const int directory = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  check_call(directory >= 0, "open");

  for (const char* name : {"file", "dir", "link", "dangling", "missing", "file/below"}) {
    const std::string path = root + "/" + name;
    expect_same_status(outcome_of([&](struct stat* s) { return probe_stat(path.c_str(), s); }),
                       outcome_of([&](struct stat* s) { return stat(path.c_str(), s); }),
                       std::string("stat ") + name);
    expect_same_status(outcome_of([&](struct stat* s) { return probe_lstat(path.c_str(), s); }),
                       outcome_of([&](struct stat* s) { return lstat(path.c_str(), s); }),
                       std::string("lstat ") + name);
    for (int flags : {0, AT_SYMLINK_NOFOLLOW}) {
      expect_same_status(
          outcome_of([&](struct stat* s) { return probe_fstatat(directory, name, s, flags); }),
          outcome_of([&](struct stat* s) { return fstatat(directory, name, s, flags); }),
          std::string("fstatat ") + name + " flags " + std::to_string(flags));
    }
  }
  expect_same_status(outcome_of([&](struct stat* s) { return probe_fstatat(-1, "file", s, 0); }),
                     outcome_of([&](struct stat* s) { return fstatat(-1, "file", s, 0); }),
                     "fstatat on a bad handle");
  for (const char* name : {"file", "dir"}) {
    const int opened = open((root + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    check_call(opened >= 0, "open");
    expect_same_status(outcome_of([&](struct stat* s) { return probe_fstat(opened, s); }),
                       outcome_of([&](struct stat* s) { return fstat(opened, s); }),
                       std::string("fstat ") + name);
    close(opened);
  }
  expect_same_status(outcome_of([&](struct stat* s) { return probe_fstat(-1, s); }),
                     outcome_of([&](struct stat* s) { return fstat(-1, s); }),
                     "fstat on a bad handle");
  close(directory);
}

TEST_F(PortableLink, DirectoryRecordsMatchReaddir) {
  auto* probe_getdents64 = symbol<ssize_t(int, void*, std::size_t)>("dirtally_probe_getdents64");
  TemporaryDirectory dir;
  std::set<std::string> expected;
  for (int index = 0; index < 300; ++index) {
    const std::string name =
        "entry-" + std::to_string(index) + std::string(static_cast<std::size_t>(index % 40), 'n');
    std::ofstream(dir.path() + "/" + name) << index;
  }
  DIR* listing = opendir(dir.path().c_str());
  ASSERT_NE(listing, nullptr);
  while (const dirent* record = readdir(listing)) expected.insert(record->d_name);
  closedir(listing);

  const int directory = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  check_call(directory >= 0, "open");
  std::set<std::string> listed;
  alignas(8) char buffer[1024];  // small, so the listing takes several calls
  for (;;) {
    const ssize_t filled = probe_getdents64(directory, buffer, sizeof buffer);
    ASSERT_GE(filled, 0) << std::strerror(errno);
    if (filled == 0) break;
    for (ssize_t offset = 0; offset < filled;) {
      const auto* record = reinterpret_cast<const dirent64*>(buffer + offset);
      listed.insert(record->d_name);
      offset += record->d_reclen;
    }
  }
  errno = 0;
  EXPECT_EQ(probe_getdents64(-1, buffer, sizeof buffer), -1);
  EXPECT_EQ(errno, EBADF);
  close(directory);
  EXPECT_EQ(listed, expected);
}

TEST_F(PortableLink, ThreadsLocksAndThreadLocalsWork) {
  auto* threads = symbol<long(int)>("dirtally_probe_threads");
  EXPECT_EQ(threads(16), 16 * 17 / 2);
}

TEST_F(PortableLink, ThreadNamesAreSet) {
  auto* name_thread = symbol<int(const char*)>("dirtally_probe_name_thread");
  std::string seen;
  std::thread([&] {
    ASSERT_EQ(name_thread("portable-probe"), 0);
    char name[16] = {};
    ASSERT_EQ(pthread_getname_np(pthread_self(), name, sizeof name), 0);
    seen = name;
  }).join();
  EXPECT_EQ(seen, "portable-probe");
}

#else

TEST(PortableLink, NotBuilt) {
  GTEST_SKIP() << "sanitizer builds link the add-on with the shared runtimes";
}

#endif

}  // namespace
}  // namespace dirtally::test
