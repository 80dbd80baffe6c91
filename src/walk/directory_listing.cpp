#include "walk/directory_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

namespace dirtally::walk {
namespace {

bool is_dot_or_dot_dot(const char* name) noexcept {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

}  // namespace

ListingBufferPool::ListingBufferPool(std::size_t most_kept) : most_kept_(most_kept) {
  // Room for every buffer it may keep, so that giving one back never allocates.
  kept_.reserve(most_kept);
}

std::unique_ptr<char[]> ListingBufferPool::take() {
  if (kept_.empty()) return std::make_unique_for_overwrite<char[]>(kBufferSize);
  std::unique_ptr<char[]> buffer = std::move(kept_.back());
  kept_.pop_back();
  return buffer;
}

void ListingBufferPool::give_back(std::unique_ptr<char[]> buffer) noexcept {
  if (buffer && kept_.size() < most_kept_) kept_.push_back(std::move(buffer));
}

DirectoryListing::DirectoryListing(int directory_fd, ListingBufferPool& pool) noexcept
    : fd_(directory_fd), pool_(&pool) {}

DirectoryListing::~DirectoryListing() { close(); }

DirectoryListing::DirectoryListing(DirectoryListing&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      pool_(other.pool_),
      buffer_(std::move(other.buffer_)),
      position_(other.position_),
      filled_(other.filled_) {}

DirectoryListing& DirectoryListing::operator=(DirectoryListing&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    pool_ = other.pool_;
    buffer_ = std::move(other.buffer_);
    position_ = other.position_;
    filled_ = other.filled_;
  }
  return *this;
}

void DirectoryListing::close() noexcept {
  if (fd_ >= 0) {
    // The descriptor is released even when close reports an error; retrying could close another's.
    ::close(fd_);
    fd_ = -1;
  }
  // A listing closed at the open-directory limit stays on the walk's level stack until the walk
  // climbs back past it; its buffer must not stay with it, or memory grows by a buffer per level.
  pool_->give_back(std::move(buffer_));
  position_ = 0;
  filled_ = 0;
}

ListingStep DirectoryListing::next() {
  for (;;) {
    if (position_ >= filled_) {
      if (!buffer_) buffer_ = pool_->take();
      ssize_t count;
      do {
        count = getdents64(fd_, buffer_.get(), kBufferSize);
      } while (count < 0 && errno == EINTR);
      if (count < 0) {
        ListingStep failed;
        failed.kind = ListingStep::Kind::Error;
        failed.error_number = errno;
        return failed;
      }
      if (count == 0) return {};
      position_ = 0;
      filled_ = static_cast<std::size_t>(count);
    }
    const auto* record = reinterpret_cast<const dirent64*>(buffer_.get() + position_);
    position_ += record->d_reclen;
    if (is_dot_or_dot_dot(record->d_name)) continue;
    ListingStep step;
    step.kind = ListingStep::Kind::Name;
    step.name = std::string_view(record->d_name);
    step.d_type = record->d_type;
    return step;
  }
}

DirectoryListing::Ahead DirectoryListing::read_ahead() const noexcept {
  Ahead ahead;
  for (std::size_t at = position_; at < filled_;) {
    const auto* record = reinterpret_cast<const dirent64*>(buffer_.get() + at);
    at += record->d_reclen;
    if (is_dot_or_dot_dot(record->d_name)) continue;
    ++ahead.names;
    ahead.name_bytes += std::strlen(record->d_name);
  }
  return ahead;
}

bool examine_listed_name(int directory_fd, ListingStep& step, Examination examination) {
  const std::optional<EntryType> listed = entry_type_from_dirent(step.d_type);
  const bool identify =
      examination == Examination::ForSizeAndDirectoryIdentity && listed == EntryType::Directory;
  if (listed && *listed != EntryType::Regular && !identify) {
    step.type = *listed;
    return true;
  }
  struct stat status;
  if (fstatat(directory_fd, step.name.data(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    // A listed directory fails as opening it would have; a file that is gone was never counted.
    if (errno == ENOENT && !identify) return false;
    step.kind = ListingStep::Kind::Error;
    step.error_number = errno;
    return true;
  }
  if (identify && !S_ISDIR(status.st_mode)) {
    // What opening it with O_DIRECTORY | O_NOFOLLOW would have said of a file or a link.
    step.kind = ListingStep::Kind::Error;
    step.error_number = ENOTDIR;
    return true;
  }
  step.type = entry_type_from_mode(status.st_mode);
  step.size = step.type == EntryType::Regular ? static_cast<std::uint64_t>(status.st_size) : 0;
  step.identity = {status.st_dev, status.st_ino};
  return true;
}

}  // namespace dirtally::walk
