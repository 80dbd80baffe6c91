#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "walk/entry_type.h"
#include "walk/walk_error.h"

namespace dirtally::walk {

// One visited name. `path` stays valid until the walker's next step. `size` is the st_size that an
// examination relative to the open directory read; it is meaningful for regular files only.
struct WalkEntry {
  std::string_view path;
  std::size_t depth = 0;
  EntryType type = EntryType::Other;
  std::uint64_t size = 0;
};

struct WalkEnd {};

using WalkItem = std::variant<WalkEntry, WalkError, WalkEnd>;

}  // namespace dirtally::walk
