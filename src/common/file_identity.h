#pragma once

#include <cstdint>

namespace dirtally {

// A file's identity: its device and inode numbers. Which file a name stood for when it was
// examined; a directory opened later by that name must have the same, or the name now leads
// somewhere else.
struct DevIno {
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
  friend bool operator==(const DevIno&, const DevIno&) = default;
};

}  // namespace dirtally
