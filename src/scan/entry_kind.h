#pragma once

#include <sys/stat.h>

#include <cstdint>

namespace dirtally::scan {

// What an entry is, from its lstat (its stat when links are followed), as du -a lists them.
// `Error` marks a failed examination in a streamed walk's records; a scan's nodes never hold it.
enum class EntryKind : std::uint8_t {
  Directory,
  File,
  Symlink,
  Fifo,
  Socket,
  BlockDevice,
  CharacterDevice,
  Error,
};

// The kind of a file of this st_mode; a mode of no known type counts as a regular file.
constexpr EntryKind kind_of(mode_t mode) noexcept {
  switch (mode & S_IFMT) {
    case S_IFDIR: return EntryKind::Directory;
    case S_IFLNK: return EntryKind::Symlink;
    case S_IFIFO: return EntryKind::Fifo;
    case S_IFSOCK: return EntryKind::Socket;
    case S_IFBLK: return EntryKind::BlockDevice;
    case S_IFCHR: return EntryKind::CharacterDevice;
    default: return EntryKind::File;
  }
}

}  // namespace dirtally::scan
