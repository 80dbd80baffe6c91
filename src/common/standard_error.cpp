#include "common/standard_error.h"

#include <limits.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <system_error>

#include "common/mutex.h"
#include "common/never_destroyed.h"

namespace dirtally {
namespace {

// The process-wide writer of descriptor 2. Any thread writes through it, one line at a time under
// its lock; `stalled` is set when a line was dropped because the descriptor stayed full past the
// deadline, and cleared by the next line the descriptor takes.
struct StandardErrorWriter {
  Mutex lock;
  bool stalled GUARDED_BY(lock) = false;
};

StandardErrorWriter& writer() {
  static NeverDestroyed<StandardErrorWriter> instance;
  return instance.get();
}

std::int64_t monotonic_milliseconds() noexcept {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

enum class Readiness { Writable, TimedOut };

// Waits until descriptor 2 takes more bytes, at most until `deadline` (monotonic milliseconds).
// A broken descriptor counts as writable: the write that follows reports it. Throws if poll fails.
Readiness wait_until_writable(std::int64_t deadline) {
  pollfd descriptor{STDERR_FILENO, POLLOUT, 0};
  for (;;) {
    const std::int64_t left = std::max<std::int64_t>(deadline - monotonic_milliseconds(), 0);
    const int ready = poll(&descriptor, 1, static_cast<int>(left));
    if (ready > 0) return Readiness::Writable;
    if (ready == 0) return Readiness::TimedOut;
    if (errno != EINTR) {
      throw std::system_error(errno, std::generic_category(), "wait for standard error");
    }
  }
}

}  // namespace

void write_standard_error(std::string_view text) {
  StandardErrorWriter& w = writer();
  const MutexLock guard(w.lock);
  // A stalled descriptor gets no wait: a line it does not take at once is dropped.
  std::int64_t deadline =
      w.stalled ? monotonic_milliseconds() : monotonic_milliseconds() + kStandardErrorDeadlineMs;
  while (!text.empty()) {
    // Waiting first keeps a blocking descriptor from blocking: once a pipe reports room, a write
    // of at most PIPE_BUF bytes fits without waiting.
    if (wait_until_writable(deadline) == Readiness::TimedOut) {
      w.stalled = true;
      return;
    }
    const std::size_t chunk = std::min<std::size_t>(text.size(), PIPE_BUF);
    const ssize_t written = ::write(STDERR_FILENO, text.data(), chunk);
    if (written < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      if (errno == EBADF) return;
      throw std::system_error(errno, std::generic_category(), "write to standard error");
    }
    if (w.stalled) {
      // It drains again: the rest of this text gets the whole wait.
      w.stalled = false;
      deadline = monotonic_milliseconds() + kStandardErrorDeadlineMs;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

void log_standard_error_line(std::string_view text) noexcept {
  try {
    std::string line(text);
    line += '\n';
    write_standard_error(line);
  } catch (...) {
  }
}

namespace {

void write_all(std::string_view text) noexcept {
  while (!text.empty()) {
    const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

void fatal_error(std::string_view message) noexcept {
  write_all("dirtally: fatal error: ");
  write_all(message);
  write_all("\n");
  std::abort();
}

}  // namespace dirtally
