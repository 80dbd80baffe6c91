#pragma once

#include <string>

#include "binding/addon_error.h"
#include "common/byte_total.h"
#include "common/result.h"

namespace dirtally {

// The total st_size of the regular files below the directory `path`, which is used byte for byte.
// Fails with GenericFailure and "Path does not exist: <path>", "Path is not a directory: <path>" or
// "Failed to traverse directory: <description>"; the last also writes "error: <description>" and a
// line feed to standard error. A relative `path` is looked up from `base_fd`, a directory handle
// (or AT_FDCWD) the caller keeps open until this returns. Runs on the calling thread from start to
// end; touches no Node-API.
Result<ByteTotal, binding::AddonError> get_folder_size(std::string path, int base_fd);

}  // namespace dirtally
