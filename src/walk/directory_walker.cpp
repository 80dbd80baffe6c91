#include "walk/directory_walker.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "common/retrying_open.h"
#include "walk/entry_type.h"

namespace dirtally::walk {
namespace {

// O_NOFOLLOW: a directory swapped for a link after it was listed is never descended through.
constexpr int kListedDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

}  // namespace

DirectoryWalker::DirectoryWalker(std::string root) : path_(std::move(root)) {
  if (!path_.empty() && path_.front() == '/') return;
  owned_base_ = UniqueFd(open_retrying(AT_FDCWD, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  base_fd_ = owned_base_.get_or_working_directory();
}

DirectoryWalker::DirectoryWalker(std::string root, int base_fd)
    : path_(std::move(root)), base_fd_(base_fd) {}

WalkItem DirectoryWalker::next() {
  if (pending_error_) {
    WalkError error = std::move(*pending_error_);
    pending_error_.reset();
    return error;
  }
  if (!started_) {
    started_ = true;
    return visit_root();
  }
  while (!levels_.empty()) {
    Level& level = levels_.back();
    const ListingStep step =
        level.read_ahead ? take_held(level) : read_from_listing(level, Examination::ForSize);
    if (step.kind == ListingStep::Kind::End) {
      close_listing(level);
      levels_.pop_back();
      continue;
    }
    if (step.kind == ListingStep::Kind::Error && step.name.empty()) {
      // A listing that failed to read is not read again: the walk goes on with its parent.
      close_listing(level);
      levels_.pop_back();
      return WalkError{std::nullopt, step.error_number};
    }
    path_.resize(level.directory_length);
    if (level.needs_separator) path_.push_back('/');
    const std::size_t name_offset = path_.size();
    path_.append(step.name);
    const std::size_t depth = level.depth;
    if (step.kind == ListingStep::Kind::Error) return WalkError{path_, step.error_number};
    // `level` may not survive opening a directory: the level stack can grow.
    if (step.type == EntryType::Directory) open_listed_directory(name_offset, step.identity);
    return WalkEntry{path_, depth, step.type, step.size};
  }
  return WalkEnd{};
}

WalkItem DirectoryWalker::visit_root() {
  struct stat status;
  if (fstatat(base_fd_, path_.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    return WalkError{path_, errno};
  }
  const EntryType type = entry_type_from_mode(status.st_mode);
  const auto size = type == EntryType::Regular ? static_cast<std::uint64_t>(status.st_size) : 0;
  if (type == EntryType::Directory) {
    open_root(false);
  } else if (type == EntryType::SymbolicLink) {
    struct stat target;
    if (fstatat(base_fd_, path_.c_str(), &target, 0) != 0) return WalkError{path_, errno};
    if (S_ISDIR(target.st_mode)) open_root(true);
  }
  return WalkEntry{path_, 0, type, size};
}

void DirectoryWalker::open_root(bool follow_link) {
  const int fd =
      open_retrying(base_fd_, path_.c_str(),
                    follow_link ? kListedDirectoryFlags & ~O_NOFOLLOW : kListedDirectoryFlags);
  if (fd < 0) {
    pending_error_ = WalkError{path_, errno};
    return;
  }
  push_level(fd, 1);
}

void DirectoryWalker::open_listed_directory(std::size_t name_offset, const FileIdentity& listed) {
  if (open_directories_ >= kOpenDirectoryLimit) read_ahead_shallowest_open_listing();
  // The parent is the deepest level; a read-ahead closes the shallowest of several open listings,
  // so it closes the parent only if that was closed already.
  const Level& parent = levels_.back();
  const std::size_t depth_of_entries = parent.depth + 1;
  int fd;
  if (parent.listing.is_open()) {
    // Relative to the parent's handle no component above the name is looked up again, so a renamed
    // or swapped ancestor cannot lead the walk out of the tree. A path the system would refuse as
    // too long still fails as it would by its full path.
    if (path_.size() >= PATH_MAX) {
      pending_error_ = WalkError{path_, ENAMETOOLONG};
      return;
    }
    fd = open_retrying(parent.listing.fd(), path_.c_str() + name_offset, kListedDirectoryFlags);
  } else {
    fd = open_retrying(base_fd_, path_.c_str(), kListedDirectoryFlags);
    if (fd >= 0) {
      struct stat opened;
      const bool examined = fstat(fd, &opened) == 0;
      const int error = examined ? ENOENT : errno;
      if (!examined || FileIdentity{opened.st_dev, opened.st_ino} != listed) {
        // Another directory now lies at this path: the listed one is gone from it, as a directory
        // removed after it was listed is (an ancestor was swapped, or the directory replaced).
        ::close(fd);
        fd = -1;
        errno = error;
      }
    }
  }
  if (fd < 0) {
    pending_error_ = WalkError{path_, errno};
    return;
  }
  push_level(fd, depth_of_entries);
}

void DirectoryWalker::push_level(int fd, std::size_t depth_of_entries) {
  Level level{DirectoryListing(fd, buffers_),
              {},
              false,
              path_.size(),
              !path_.empty() && path_.back() != '/',
              depth_of_entries};
  levels_.push_back(std::move(level));
  ++open_directories_;
}

void DirectoryWalker::read_ahead_shallowest_open_listing() {
  for (Level& level : levels_) {
    if (level.read_ahead || !level.listing.is_open()) continue;
    // Once the handle is closed a listed directory can only be opened by its path; which directory
    // it is must be known now, while its name still leads to it from the open parent.
    for (;;) {
      const ListingStep step = read_from_listing(level, Examination::ForSizeAndDirectoryIdentity);
      if (step.kind == ListingStep::Kind::End) break;
      level.held.push(step);
      if (step.kind == ListingStep::Kind::Error && step.name.empty()) break;
    }
    level.read_ahead = true;
    close_listing(level);
    return;
  }
}

ListingStep DirectoryWalker::read_from_listing(Level& level, Examination examination) {
  for (;;) {
    ListingStep step = level.listing.next();
    if (step.kind != ListingStep::Kind::Name) return step;
    if (examine_listed_name(level.listing.fd(), step, examination)) return step;
  }
}

ListingStep DirectoryWalker::take_held(Level& level) {
  if (level.held.empty()) return {};
  return level.held.take();
}

void DirectoryWalker::close_listing(Level& level) noexcept {
  if (level.listing.is_open()) {
    level.listing.close();
    --open_directories_;
  }
}

}  // namespace dirtally::walk
