#include "scan/listing_unit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "common/nanoseconds.h"
#include "scan/beneath_open.h"

namespace dirtally::scan {
namespace {

// Deletes the units found so far when a listing fails part-way.
struct FoundGuard {
  std::vector<ListingUnit*>& found;
  std::size_t kept;
  bool armed = true;
  ~FoundGuard() {
    if (!armed) return;
    for (std::size_t i = kept; i < found.size(); ++i) delete found[i];
    found.resize(kept);
  }
};

// Opens the directory at `relative` below the root as du -L reaches it: through any link on the
// way, wherever it leads. The identity check still makes it the directory the listing examined.
int open_directory_following_links(int root_fd, const std::string& relative, DevIno expected) {
  int fd;
  do {
    fd = openat(root_fd, relative.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -errno;
  struct stat status;
  if (fstat(fd, &status) != 0) {
    const int error = errno;
    close(fd);
    return -error;
  }
  if (static_cast<std::uint64_t>(status.st_dev) != expected.dev ||
      static_cast<std::uint64_t>(status.st_ino) != expected.ino) {
    close(fd);
    return -ENOENT;
  }
  return fd;
}

}  // namespace

ListedEntry entry_of_status(const struct stat& status) noexcept {
  ListedEntry entry;
  entry.kind = kind_of(status.st_mode);
  entry.several_names = !S_ISDIR(status.st_mode) && status.st_nlink > 1;
  entry.apparent_bytes = status.st_size > 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
  entry.disk_bytes = static_cast<std::uint64_t>(status.st_blocks) * 512;
  entry.identity =
      DevIno{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
  entry.times = EntryTimes{nanoseconds_of(status.st_mtim), nanoseconds_of(status.st_atim),
                           nanoseconds_of(status.st_ctim)};
  return entry;
}

bool DirectoryNode::has_on_its_path(DevIno other) const noexcept {
  for (const DirectoryNode* node = this; node != nullptr; node = node->parent.get()) {
    if (node->identity == other) return true;
  }
  return false;
}

void list_unit(ListingUnit& unit, const ListingContext& context, std::vector<ListingUnit*>& found) {
  FoundGuard guard{found, found.size()};
  if (unit.first_chunk) {
    const DirectoryNode& node = *unit.node;
    int fd;
    if (node.depth == 0) {
      // The root was opened for listing and checked when the stream started; a duplicate of its
      // handle serves (the base handle never reads, so their shared offset is free).
      fd = fcntl(context.root_fd, F_DUPFD_CLOEXEC, 0);
      if (fd < 0) fd = -errno;
    } else if (context.follow_links) {
      fd = open_directory_following_links(context.root_fd, node.relative, node.identity);
    } else {
      fd = open_directory_beneath(context.root_fd, node.relative, node.identity);
    }
    if (fd < 0) {
      // A directory gone since it was listed holds nothing; any other failure is reported.
      if (!is_vanished_directory_error(-fd)) unit.open_error = -fd;
      guard.armed = false;
      return;
    }
    unit.open = std::make_unique<OpenListing>(fd);
  }
  walk::DirectoryListing& listing = unit.open->listing;
  unit.entries.reserve(16);
  const int fd = listing.fd();
  bool at_end = false;
  std::string excluded_path;
  std::size_t path_prefix = 0;
  if (!context.exclude->empty() && context.exclude->needs_whole_path()) {
    excluded_path = context.root_base;
    excluded_path += '/';
    if (!unit.node->relative.empty()) {
      excluded_path += unit.node->relative;
      excluded_path += '/';
    }
    path_prefix = excluded_path.size();
  }
  while (unit.entries.size() < context.chunk_entries) {
    const walk::ListingStep step = listing.next();
    if (step.kind == walk::ListingStep::Kind::End) {
      at_end = true;
      break;
    }
    if (step.kind == walk::ListingStep::Kind::Error) {
      // ENOENT: the directory was removed while it was listed; what it held is gone with it.
      if (step.error_number != ENOENT) {
        ListedEntry failed;
        failed.kind = EntryKind::Error;
        failed.error_number = step.error_number;
        failed.syscall = "scandir";
        failed.name_offset = static_cast<std::uint32_t>(unit.names.size());
        unit.names.push_back('\0');
        unit.entries.push_back(failed);
      }
      at_end = true;
      break;
    }
    const char* name = step.name.data();
    if (!context.exclude->empty()) {
      if (context.exclude->needs_whole_path()) {
        excluded_path.resize(path_prefix);
        excluded_path.append(name);
        if (context.exclude->excludes(excluded_path, *context.stop)) continue;
      } else if (context.exclude->excludes(name, *context.stop)) {
        continue;
      }
    }
    struct stat status;
    ListedEntry entry;
    const int flags = context.follow_links ? 0 : AT_SYMLINK_NOFOLLOW;
    if (fstatat(fd, name, &status, flags) != 0) {
      const int error = errno;
      // A name gone since it was listed was never there; a link that leads nowhere fails.
      if (error == ENOENT &&
          (!context.follow_links || fstatat(fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0)) {
        continue;
      }
      entry.kind = EntryKind::Error;
      entry.error_number = error;
      entry.syscall = context.follow_links ? "stat" : "lstat";
    } else {
      entry = entry_of_status(status);
    }
    if (entry.kind == EntryKind::Directory) {
      // A directory of another file system is left out whole, its own size too, as du -x does.
      if (context.one_file_system && entry.identity.dev != context.root_dev) continue;
      if (unit.node->has_on_its_path(entry.identity)) {
        entry.own_ancestor = true;
      } else {
        auto node = std::make_shared<DirectoryNode>();
        node->parent = unit.node;
        node->relative = unit.node->relative;
        if (!node->relative.empty()) node->relative.push_back('/');
        node->relative.append(step.name);
        node->identity = entry.identity;
        node->depth = unit.node->depth + 1;
        auto child = std::make_unique<ListingUnit>();
        child->node = std::move(node);
        child->order_key = unit.order_key;
        child->order_key.push_back(static_cast<std::uint32_t>(found.size() - guard.kept));
        found.push_back(child.get());
        entry.unit = child.release();
      }
    }
    entry.name_offset = static_cast<std::uint32_t>(unit.names.size());
    entry.name_length = static_cast<std::uint16_t>(step.name.size());
    unit.names.append(step.name);
    unit.names.push_back('\0');
    unit.entries.push_back(entry);
  }
  if (at_end) {
    unit.open.reset();
  } else {
    auto rest = std::make_unique<ListingUnit>();
    rest->node = unit.node;
    rest->first_chunk = false;
    rest->order_key = unit.order_key;
    rest->order_key.push_back(static_cast<std::uint32_t>(found.size() - guard.kept));
    rest->open = std::move(unit.open);
    found.push_back(rest.get());
    unit.continuation = rest.release();
  }
  guard.armed = false;
}

}  // namespace dirtally::scan
