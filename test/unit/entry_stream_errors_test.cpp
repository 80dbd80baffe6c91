/*
 * Streams a tree with two unreadable directories and checks where their failures come. A forked
 * child gives up root's rights, runs the stream and sends a transcript through a pipe, which the
 * parent splits into lines. The transcript of one thread with errors reported is the reference.
 * Runs with more threads must repeat it, and runs without reporting must match it up to the first
 * failure.
 */
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <variant>
#include <vector>

#include "entry_stream_run.h"
#include "fixture_files.h"
#include "scan/entry_stream.h"
#include "temporary_directory.h"
#include "walk_as_other_user.h"

namespace dirtally::scan {
namespace {

using test::TemporaryDirectory;

// Streams `root` in a forked child running as kUnprivilegedId (root ignores permission bits) and
// returns what it saw, one line a record: the kind, the error number and the path; then a line
// for the end: "end", "failed <errno> <syscall> <path>".
std::vector<std::string> stream_as_unprivileged_user(const std::string& root, bool report,
                                                     std::size_t threads) {
  int pipe_fds[2];
  test::check_call(pipe2(pipe_fds, O_CLOEXEC) == 0, "pipe");
  // The pool is made after the fork, in the child, because a fork carries over only the calling
  // thread.
  const pid_t child = fork();
  test::check_call(child >= 0, "fork");
  if (child == 0) {
    close(pipe_fds[0]);
    // The user id goes last: once it is changed, the process may no longer change its groups.
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(test::kUnprivilegedId) != 0 ||
                           setuid(test::kUnprivilegedId) != 0)) {
      _exit(2);
    }
    std::string transcript;
    {
      // _exit runs no destructors, so this block ends the run and the pool before the child
      // leaves.
      test::GatedPool pool(threads);
      EntryStreamSettings settings = test::stream_settings(root, threads);
      settings.report_errors = report;
      test::StreamRun run = test::start_stream(pool, std::move(settings));
      if (!run.consumer->wait_for_end()) _exit(4);
      for (const test::StreamedEntry& entry : run.consumer->entries()) {
        transcript += std::to_string(static_cast<int>(entry.kind)) + ' ' +
                      std::to_string(entry.error_number) + ' ' + entry.path + '\n';
      }
      const auto end = run.consumer->end_seen();
      if (const auto* failure = std::get_if<ScanFailure>(&*end)) {
        transcript += "failed " + std::to_string(failure->error_number) + ' ' + failure->syscall +
                      ' ' + failure->path + '\n';
      } else {
        transcript += "end\n";
      }
    }
    test::walk_transfer::write_all(pipe_fds[1], transcript);
    _exit(0);
  }
  // While the parent holds a write end, read would never report the end of the pipe.
  close(pipe_fds[1]);
  std::string transcript;
  char buffer[4096];
  // Read to the end before waiting for the child: a transcript larger than the pipe's buffer
  // blocks the child's write, and waiting first would hang both.
  for (;;) {
    const ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    transcript.append(buffer, static_cast<std::size_t>(n));
  }
  close(pipe_fds[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // The raw wait status is printed, so on Linux exit code 2 (rights not dropped) shows as 512 and
  // 4 (no end in time) as 1024.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = transcript.find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines.push_back(transcript.substr(start, end - start));
  }
  return lines;
}

// Two unreadable directories far apart in the walk: each failure comes at its place, right
// before the record of the directory that could not be read, at every thread count; without
// reporting, the stream fails with the first of them in walk order, after the records before it.
TEST(EntryStreamErrorsTest, FailuresComeInWalkOrderWhateverTheThreads) {
  TemporaryDirectory root;
  for (int d = 0; d < 30; ++d) {
    const std::string directory = root / ("d" + std::to_string(d));
    test::make_directory(directory);
    for (int f = 0; f < 30; ++f) test::make_file(directory + "/f" + std::to_string(f), 1);
  }
  test::make_directory(root / "d3/locked", 0);
  test::make_directory(root / "d27/locked", 0);
  const std::string directory_kind = std::to_string(static_cast<int>(EntryKind::Directory));
  const std::string error_kind = std::to_string(static_cast<int>(EntryKind::Error));

  const std::vector<std::string> reference = stream_as_unprivileged_user(root.path(), true, 1);
  std::vector<std::string> failures;
  for (std::size_t i = 0; i < reference.size(); ++i) {
    if (reference[i].rfind(error_kind + ' ', 0) != 0) continue;
    failures.push_back(reference[i]);
    ASSERT_LT(i + 1, reference.size());
    // A line is kind, number, path. Searching from index 2 skips the space after a one-digit kind
    // and finds the one before the path, so "K 13 /t/d3/locked" leaves " /t/d3/locked".
    EXPECT_EQ(reference[i + 1].substr(reference[i + 1].find(' ', 2)),
              reference[i].substr(reference[i].find(' ', 2)));
    EXPECT_EQ(reference[i + 1].substr(0, 2), directory_kind + ' ');
  }
  ASSERT_EQ(failures.size(), 2u);
  // Either locked directory may come first, since the order in which the file system lists the
  // names is not fixed.
  EXPECT_EQ(failures[0].substr(failures[0].find(' ') + 1),
            std::to_string(EACCES) + ' ' +
                (failures[0].find("d3/") != std::string::npos ? root / "d3/locked"
                                                              : root / "d27/locked"));
  EXPECT_EQ(reference.back(), "end");

  const std::size_t first_failure = static_cast<std::size_t>(
      std::find(reference.begin(), reference.end(), failures[0]) - reference.begin());
  for (const std::size_t threads : {2u, 8u}) {
    EXPECT_EQ(stream_as_unprivileged_user(root.path(), true, threads), reference) << threads;
    const std::vector<std::string> rejected =
        stream_as_unprivileged_user(root.path(), false, threads);
    ASSERT_FALSE(rejected.empty());
    const std::vector<std::string> before(
        reference.begin(), reference.begin() + static_cast<std::ptrdiff_t>(first_failure));
    // The last line is the failure itself. The directory's own record, which follows the error in
    // the reference, must not come.
    EXPECT_EQ(std::vector<std::string>(rejected.begin(), rejected.end() - 1), before);
    const std::string failed_path = failures[0].substr(failures[0].find(' ', 2) + 1);
    EXPECT_EQ(rejected.back(), "failed " + std::to_string(EACCES) + " opendir " + failed_path);
  }
}

}  // namespace
}  // namespace dirtally::scan
