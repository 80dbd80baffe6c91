#pragma once

#include <string_view>

#include "scan/dev_ino_set.h"

namespace dirtally::scan {

// The longest path handed to one open; a longer relative path is opened in hops of at most this
// many bytes, each relative to the directory the previous hop opened.
inline constexpr std::size_t kOpenHopLength = 2048;

// Opens, for listing, the directory at `relative` below the open directory `base_fd`, refusing to
// pass through any symbolic link in any component (openat2 RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH,
// O_NOFOLLOW on the last one), and checks that what it opened is the directory `expected` that a
// listing met. Where the kernel has no openat2 (ENOSYS), plain openat is used and the identity
// check alone guarantees that the directory opened is the one listed, as fts does. An empty
// `relative` opens `base_fd`'s own directory anew. Returns the descriptor, or minus the error
// number; a directory of another identity is -ENOENT: the one listed is no longer there.
int open_directory_beneath(int base_fd, std::string_view relative, DevIno expected) noexcept;

// Whether the error of open_directory_beneath means that the listed directory is no longer where it
// was listed (removed, renamed, or that name or one above it now a link or a file), as opposed to a
// failure to open a directory that is there.
bool is_vanished_directory_error(int error_number) noexcept;

}  // namespace dirtally::scan
