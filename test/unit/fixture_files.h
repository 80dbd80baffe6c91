#pragma once

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "temporary_directory.h"

namespace dirtally::test {

// Creates a regular file of `size` bytes (a sparse one: only its apparent size matters here).
inline void make_file_at(int directory_fd, const std::string& name, std::size_t size) {
  const int fd = openat(directory_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  check_call(fd >= 0, "create file " + name);
  const bool sized = ftruncate(fd, static_cast<off_t>(size)) == 0;
  close(fd);
  check_call(sized, "size file " + name);
}

inline void make_file(const std::string& path, std::size_t size) {
  make_file_at(AT_FDCWD, path, size);
}

inline void make_directory_at(int directory_fd, const std::string& name, mode_t mode = 0755) {
  check_call(mkdirat(directory_fd, name.c_str(), mode) == 0, "mkdir " + name);
  // mkdir honours the umask; the fixture wants exactly `mode`.
  check_call(fchmodat(directory_fd, name.c_str(), mode, 0) == 0, "chmod " + name);
}

inline void make_directory(const std::string& path, mode_t mode = 0755) {
  make_directory_at(AT_FDCWD, path, mode);
}

// Opens a directory of the fixture by a handle, for building below paths too long to name.
inline int open_directory_at(int directory_fd, const std::string& name) {
  const int fd = openat(directory_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  check_call(fd >= 0, "open directory " + name);
  return fd;
}

inline void make_symlink(const std::string& target, const std::string& path) {
  check_call(symlink(target.c_str(), path.c_str()) == 0, "symlink " + path);
}

inline void make_fifo(const std::string& path) {
  check_call(mkfifo(path.c_str(), 0644) == 0, "mkfifo " + path);
}

// Binds a Unix socket at `path` (shorter than sun_path) and closes it; the socket file remains.
inline void make_socket_file(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  check_call(path.size() < sizeof(address.sun_path), "socket path length");
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  check_call(fd >= 0, "socket");
  const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  close(fd);
  check_call(bound, "bind " + path);
}

}  // namespace dirtally::test
