#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "walk/entry_type.h"

namespace dirtally::walk {

// One visited name. `path` stays valid until the walker's next step. `size` is the st_size that an
// examination relative to the open directory read; it is meaningful for regular files only.
struct WalkEntry {
  std::string_view path;
  std::size_t depth = 0;
  EntryType type = EntryType::Other;
  std::uint64_t size = 0;
};

// A failure of the walk: the path the failing system call was applied to (none when reading the
// next name of an open listing failed) and the error number it left. Paths are raw bytes.
struct WalkError {
  std::optional<std::string> path;
  int error_number = 0;
};

struct WalkEnd {};

// What one step of a walk yields.
using WalkItem = std::variant<WalkEntry, WalkError, WalkEnd>;

// "IO error for operation on <path>: <os error text>", or the os error text alone without a path.
std::string describe_walk_error(const WalkError& error);

}  // namespace dirtally::walk
