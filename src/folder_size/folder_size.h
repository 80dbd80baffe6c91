#pragma once

#include <fcntl.h>

#include <string>

#include "common/byte_total.h"
#include "common/result.h"

namespace dirtally::folder_size {

// Why a folder size could not be computed. `subject` is the path as given (PathMissing,
// NotADirectory) or the walk error's description (WalkFailed), which the caller words.
struct FolderSizeError {
  enum class Kind : unsigned char { PathMissing, NotADirectory, WalkFailed };
  Kind kind;
  std::string subject;
};

// The total st_size of the regular files below the directory `path`, which is used byte for byte.
// A path with a NUL byte names nothing; a path that vanishes between the two checks of the root is
// NotADirectory. A relative `path` is looked up from `base_fd`, a directory handle (or AT_FDCWD)
// the caller keeps open until this returns. Runs on the calling thread from start to end; writes
// nothing.
Result<ByteTotal, FolderSizeError> get_folder_size(std::string path, int base_fd = AT_FDCWD);

}  // namespace dirtally::folder_size
