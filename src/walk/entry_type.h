#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace dirtally::walk {

// The type of a name as seen without following links.
enum class EntryType : std::uint8_t {
  Regular,
  Directory,
  SymbolicLink,
  Fifo,
  Socket,
  CharacterDevice,
  BlockDevice,
  Other,
};

// The type in an st_mode.
EntryType entry_type_from_mode(mode_t mode) noexcept;

// The type a listing reported in d_type; none when the file system did not say (DT_UNKNOWN).
std::optional<EntryType> entry_type_from_dirent(unsigned char d_type) noexcept;

}  // namespace dirtally::walk
