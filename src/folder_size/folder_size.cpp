#include "folder_size/folder_size.h"

#include <sys/stat.h>

#include <variant>

#include "walk/directory_walker.h"
#include "walk/walk_item.h"

namespace dirtally::folder_size {
namespace {

// A path with a NUL byte would name a different, shorter path to the system; it names nothing.
bool stat_path(int base_fd, const std::string& path, struct stat& status) {
  if (path.find('\0') != std::string::npos) return false;
  return fstatat(base_fd, path.c_str(), &status, 0) == 0;
}

}  // namespace

Result<ByteTotal, FolderSizeError> get_folder_size(std::string path, int base_fd) {
  struct stat status;
  if (!stat_path(base_fd, path, status)) {
    return FolderSizeError{FolderSizeError::Kind::PathMissing, std::move(path)};
  }
  // A second stat on purpose: a path that vanishes between the two reports "not a directory", as
  // callers of this function have always seen it do.
  if (!stat_path(base_fd, path, status) || !S_ISDIR(status.st_mode)) {
    return FolderSizeError{FolderSizeError::Kind::NotADirectory, std::move(path)};
  }
  ByteTotal total = 0;
  walk::DirectoryWalker walker(std::move(path), base_fd);
  for (;;) {
    walk::WalkItem item = walker.next();
    if (auto* entry = std::get_if<walk::WalkEntry>(&item)) {
      if (entry->type == walk::EntryType::Regular) total += entry->size;
    } else if (auto* error = std::get_if<walk::WalkError>(&item)) {
      return FolderSizeError{FolderSizeError::Kind::WalkFailed, walk::describe_walk_error(*error)};
    } else {
      return total;
    }
  }
}

}  // namespace dirtally::folder_size
