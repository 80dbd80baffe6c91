#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace dirtally {

// The one owner of a file descriptor, which it closes when it goes; moved, never copied. Empty
// (-1) when default-made or moved from.
class UniqueFd {
 public:
  UniqueFd() noexcept = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  [[nodiscard]] int get() const noexcept { return fd_; }
  // The descriptor, or AT_FDCWD when empty: what a path lookup relative to it should start from.
  [[nodiscard]] int get_or_working_directory() const noexcept { return fd_ >= 0 ? fd_ : AT_FDCWD; }

  void reset() noexcept {
    // Released even when close reports an error; retrying could close another's descriptor.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

}  // namespace dirtally
