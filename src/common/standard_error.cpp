#include "common/standard_error.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <poll.h>
#include <string>
#include <system_error>
#include <unistd.h>

#include "common/never_destroyed.h"

namespace dirtally {
namespace {

std::mutex& standard_error_lock() {
  static NeverDestroyed<std::mutex> lock;
  return lock.get();
}

// Waits until descriptor 2 takes more bytes. Node.js puts a pipe on standard error into
// non-blocking mode, so a full pipe answers EAGAIN: the write must wait for the reader, as a
// blocking one would, rather than fail the call. Returns 0 once the descriptor is writable or
// broken (the retried write then reports the broken pipe), else the failed poll's error number.
int wait_until_writable() noexcept {
  pollfd descriptor{STDERR_FILENO, POLLOUT, 0};
  for (;;) {
    if (poll(&descriptor, 1, -1) >= 0) return 0;
    if (errno != EINTR) return errno;
  }
}

}  // namespace

void write_standard_error(std::string_view text) {
  const std::lock_guard<std::mutex> guard(standard_error_lock());
  while (!text.empty()) {
    const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        const int error = wait_until_writable();
        if (error != 0) {
          throw std::system_error(error, std::generic_category(), "wait for standard error");
        }
        continue;
      }
      if (errno == EBADF) return;
      throw std::system_error(errno, std::generic_category(), "write to standard error");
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
