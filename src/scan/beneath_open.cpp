#include "scan/beneath_open.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "common/retrying_open.h"

namespace dirtally::scan {
namespace {

constexpr int kOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Set once a call answered ENOSYS; every later open goes straight to openat.
std::atomic<bool> openat2_missing{false};

int open_one_hop(int directory_fd, const char* relative) noexcept {
  if (!openat2_missing.load(std::memory_order_relaxed)) {
    open_how how{};
    how.flags = static_cast<unsigned long long>(kOpenFlags);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    for (;;) {
      const long fd = syscall(SYS_openat2, directory_fd, relative, &how, sizeof how);
      if (fd >= 0) return static_cast<int>(fd);
      if (errno == EINTR || errno == EAGAIN) continue;
      if (errno != ENOSYS) return -errno;
      openat2_missing.store(true, std::memory_order_relaxed);
      break;
    }
  }
  const int fd = open_retrying(directory_fd, relative, kOpenFlags);
  return fd >= 0 ? fd : -errno;
}

}  // namespace

int open_directory_beneath(int base_fd, std::string_view relative, DevIno expected) noexcept {
  int directory = base_fd;
  std::string hop;
  try {
    for (;;) {
      std::string_view piece = relative;
      if (relative.size() > kOpenHopLength) {
        const std::size_t cut = relative.rfind('/', kOpenHopLength);
        // Names are at most 255 bytes, so a hop always ends at a slash.
        piece = relative.substr(0, cut == std::string_view::npos ? relative.size() : cut);
      }
      hop.assign(piece.empty() ? std::string_view(".") : piece);
      const int next = open_one_hop(directory, hop.c_str());
      if (directory != base_fd) close(directory);
      if (next < 0) return next;
      directory = next;
      if (piece.size() == relative.size()) break;
      relative.remove_prefix(piece.size() + 1);
    }
  } catch (...) {
    if (directory != base_fd) close(directory);
    return -ENOMEM;
  }
  struct stat status;
  if (fstat(directory, &status) != 0) {
    const int error = errno;
    close(directory);
    return -error;
  }
  if (static_cast<std::uint64_t>(status.st_dev) != expected.dev ||
      static_cast<std::uint64_t>(status.st_ino) != expected.ino) {
    close(directory);
    return -ENOENT;
  }
  return directory;
}

bool is_vanished_directory_error(int error_number) noexcept {
  // ELOOP: a link where a directory was (O_NOFOLLOW, RESOLVE_NO_SYMLINKS); EXDEV: resolution
  // would have left the base; ENOTDIR: a file took a directory's name.
  return error_number == ENOENT || error_number == ENOTDIR || error_number == ELOOP ||
         error_number == EXDEV;
}

}  // namespace dirtally::scan
