#pragma once

#include <fcntl.h>

#include <cerrno>

namespace dirtally {

// openat(2), again whenever a signal interrupted it. Returns the descriptor, or -1 with errno set.
inline int open_retrying(int at_fd, const char* path, int flags) noexcept {
  int fd;
  do {
    fd = openat(at_fd, path, flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace dirtally
