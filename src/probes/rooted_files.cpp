#include "probes/rooted_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace dirtally::probes {
namespace {

// Closes the descriptor it owns when it goes out of scope.
class OwnedFd {
 public:
  explicit OwnedFd(int fd) noexcept : fd_(fd) {}
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  [[nodiscard]] int get() const noexcept { return fd_; }

 private:
  int fd_;
};

}  // namespace

RootedFiles::RootedFiles(std::string_view root) : root_(root) {
  while (!root_.empty() && root_.back() == '/') {
    root_.pop_back();
  }
}

std::string RootedFiles::below_root(std::string_view absolute_path) const {
  std::string path = root_;
  if (absolute_path.empty() || absolute_path.front() != '/') {
    path += '/';
  }
  path += absolute_path;
  return path;
}

std::optional<std::string> RootedFiles::read(std::string_view absolute_path) const {
  const OwnedFd fd(::open(below_root(absolute_path).c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    return std::nullopt;
  }
  // Files below /proc and /sys report no size of their own, so the content is read to its end.
  std::string content;
  char buffer[4096];
  for (;;) {
    const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
    if (count > 0) {
      content.append(buffer, static_cast<std::size_t>(count));
    } else if (count == 0) {
      return content;
    } else if (errno != EINTR) {
      return std::nullopt;
    }
  }
}

bool RootedFiles::exists(std::string_view absolute_path) const {
  struct stat status {};
  return ::stat(below_root(absolute_path).c_str(), &status) == 0;
}

}  // namespace dirtally::probes
