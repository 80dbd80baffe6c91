#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "scan/dev_ino_set.h"
#include "scan/entry_record.h"
#include "scan/path_excluder.h"
#include "walk/directory_listing.h"

namespace dirtally::scan {

// A directory of a streamed walk: where it is below the root and which file it must be. Immutable
// once made, so every task reads it (and its ancestors, through `parent`) without a lock.
struct DirectoryNode {
  std::shared_ptr<const DirectoryNode> parent;
  std::string relative;  // below the root, no leading slash; empty for the root
  DevIno identity;
  std::size_t depth = 0;

  // Whether `identity` is this directory's or one of its ancestors'.
  [[nodiscard]] bool has_on_its_path(DevIno other) const noexcept;
};

struct ListingUnit;

// One name of a listing, examined: an entry (its type, sizes, identity and times), or a failed
// call (an lstat of the name, or the read of the listing, which then ends).
struct ListedEntry {
  std::uint32_t name_offset = 0;  // in the unit's `names`, NUL-terminated
  std::uint16_t name_length = 0;
  EntryKind kind = EntryKind::File;
  bool several_names = false;  // st_nlink > 1
  bool own_ancestor = false;   // a directory that is one of its own ancestors: never entered
  int error_number = 0;
  const char* syscall = nullptr;
  std::uint64_t apparent_bytes = 0;
  std::uint64_t disk_bytes = 0;
  DevIno identity;
  EntryTimes times;
  ListingUnit* unit = nullptr;  // a directory to enter: the first unit of its listing
};

// The read state of a directory whose listing goes on in a later unit: its handle, its buffer.
struct OpenListing {
  explicit OpenListing(int fd) noexcept : listing(fd, buffers) {}
  walk::ListingBufferPool buffers{0};
  walk::DirectoryListing listing;
};

// A piece of work of a streamed walk: up to kChunkEntries names of one directory's listing, the
// first piece opening the directory. Units are ordered as the emitter needs them (see
// entry_stream.cpp); the stream's lock guards `state`, `dropped` and the links, the task that
// lists a unit owns the rest until it marks the unit Listed, and the emitter owns it afterwards.
struct ListingUnit {
  enum class State : std::uint8_t { Pending, Listing, Listed };

  std::shared_ptr<const DirectoryNode> node;
  bool first_chunk = true;
  State state = State::Pending;
  bool dropped = false;  // taken out of the order while being listed: its lister deletes it
  int open_error = 0;    // the first unit's directory could not be opened (reported)
  std::unique_ptr<OpenListing> open;  // a later unit: the listing it goes on reading
  std::string names;
  std::vector<ListedEntry> entries;
  ListingUnit* continuation = nullptr;  // the next unit of the same listing, once listed
  ListingUnit* previous = nullptr;      // the order of units
  ListingUnit* next = nullptr;
  // Its place in the order: the key of the unit that found it, then its index among the units
  // that unit found; compared word by word, a key before the keys it is a prefix of.
  std::vector<std::uint32_t> order_key;
};

// The entry an examination saw (its kind, sizes, identity and times); name and unit unset.
ListedEntry entry_of_status(const struct stat& status) noexcept;

// What listing a unit needs besides the unit.
struct ListingContext {
  int root_fd = -1;
  std::uint64_t root_dev = 0;
  bool one_file_system = false;
  bool follow_links = false;
  // du's --exclude, matched against the path as du forms it: `root_base` (the root without its
  // trailing slashes), then `/name` per level. `stop` set gives up on a long match.
  const PathExcluder* exclude = nullptr;
  std::string root_base;
  const std::atomic<bool>* stop = nullptr;
  std::size_t chunk_entries = 0;
};

// Lists `unit`: opens its directory (the first unit) or goes on with its open listing, examines
// up to chunk_entries names, and appends to `found`, in listing order, the first units of the
// subdirectories met and, last, the unit that goes on with the listing if it is not at its end.
// Throws std::bad_alloc; the units in `found` are then the caller's to delete.
void list_unit(ListingUnit& unit, const ListingContext& context, std::vector<ListingUnit*>& found);

}  // namespace dirtally::scan
