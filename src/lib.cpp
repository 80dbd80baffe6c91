#include "lib.h"

#include <sys/stat.h>

#include <string_view>
#include <variant>

#include "common/standard_error.h"
#include "walk/directory_walker.h"
#include "walk/walk_item.h"

namespace dirtally {
namespace {

using binding::AddonError;
using binding::ErrorStatus;

AddonError path_error(std::string_view prefix, const std::string& path) {
  std::string reason(prefix);
  reason += path;
  return AddonError(ErrorStatus::GenericFailure, std::move(reason));
}

// A path with a NUL byte would name a different, shorter path to the system; it names nothing.
bool stat_path(int base_fd, const std::string& path, struct stat& status) {
  if (path.find('\0') != std::string::npos) return false;
  return fstatat(base_fd, path.c_str(), &status, 0) == 0;
}

AddonError traversal_error(const walk::WalkError& error) {
  const std::string description = walk::describe_walk_error(error);
  write_standard_error("error: " + description + "\n");
  return AddonError(ErrorStatus::GenericFailure, "Failed to traverse directory: " + description);
}

}  // namespace

Result<ByteTotal, AddonError> get_folder_size(std::string path, int base_fd) {
  struct stat status;
  if (!stat_path(base_fd, path, status)) return path_error("Path does not exist: ", path);
  // A second stat on purpose: a path that vanishes between the two reports "not a directory", as
  // callers of this function have always seen it do.
  if (!stat_path(base_fd, path, status) || !S_ISDIR(status.st_mode)) {
    return path_error("Path is not a directory: ", path);
  }
  ByteTotal total = 0;
  walk::DirectoryWalker walker(std::move(path), base_fd);
  for (;;) {
    walk::WalkItem item = walker.next();
    if (auto* entry = std::get_if<walk::WalkEntry>(&item)) {
      if (entry->type == walk::EntryType::Regular) total += entry->size;
    } else if (auto* error = std::get_if<walk::WalkError>(&item)) {
      return traversal_error(*error);
    } else {
      return total;
    }
  }
}

}  // namespace dirtally
