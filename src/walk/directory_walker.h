#pragma once

#include <fcntl.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "common/unique_fd.h"
#include "walk/directory_listing.h"
#include "walk/held_listing.h"
#include "walk/walk_item.h"

namespace dirtally::walk {

// A depth-first walk of the tree below `root`, one item per step, in listing order. A root that is
// a symbolic link to a directory is descended into; links below the root never are. A directory is
// opened when its entry is visited, before the entry is delivered; a failure to open it is the item
// right after that entry. Names are examined, and directories opened, relative to their parent's
// open handle, so a walk never leaves the directories it listed, whatever is renamed above them.
// At most kOpenDirectoryLimit handles are open at once: before another is opened, the shallowest
// open listing is read ahead into memory and its handle closed; a directory listed there is later
// opened by its path and must be the very directory that was read ahead (its device and inode). The
// walk is iterative, so depth costs memory (one level record each), never stack. What a walk holds
// is its level records and listing buffers, which grow with the depth only, and the steps of the
// listings it read ahead that it has not taken yet (HeldListing: about the name's length plus two
// bytes for a file, a few more for a directory), so a tree deeper than the limit beside a huge
// directory costs memory in proportion to the entries that directory still had to list.
// Destroying the walker closes every handle.
// A relative root, and every path the walk opens by, is looked up from one base directory fixed
// before the walk starts, never from the working directory of the moment: a change of the working
// directory during the walk leaves it walking the tree it started in. For that the walker holds a
// handle (O_PATH) on the working directory it was made in, beside its listings, unless the root is
// absolute or the caller lends a base of its own.
class DirectoryWalker {
 public:
  static constexpr std::size_t kOpenDirectoryLimit = 10;

  // `root` must not contain a NUL byte. The base is the working directory of this moment; if it
  // cannot be held (no descriptor left), the walk looks paths up from the working directory.
  explicit DirectoryWalker(std::string root);
  // The base is `base_fd`, a directory handle (or AT_FDCWD) that the caller owns and keeps open
  // for the walker's life.
  DirectoryWalker(std::string root, int base_fd);

  // The next entry or error; WalkEnd once the tree is exhausted (and at every step after that).
  WalkItem next();

  [[nodiscard]] std::size_t open_directories() const noexcept { return open_directories_; }

 private:
  struct Level {
    DirectoryListing listing;
    HeldListing held;
    bool read_ahead = false;
    std::size_t directory_length = 0;  // this directory's path is path_[0, directory_length)
    bool needs_separator = false;
    std::size_t depth = 0;  // the depth of the entries listed here
  };

  WalkItem visit_root();
  void open_root(bool follow_link);
  // Opens the directory named by path_ from `name_offset` on, listed in the deepest level as
  // `listed`.
  void open_listed_directory(std::size_t name_offset, const FileIdentity& listed);
  void push_level(int fd, std::size_t depth_of_entries);
  void read_ahead_shallowest_open_listing();
  // The next examined step of a level's listing: vanished names are passed over.
  static ListingStep read_from_listing(Level& level, Examination examination);
  static ListingStep take_held(Level& level);
  void close_listing(Level& level) noexcept;

  std::string path_;
  int base_fd_ = AT_FDCWD;  // what relative paths are looked up from
  UniqueFd owned_base_;     // the handle on the working directory this walker holds, if any
  // Declared before the levels, so it outlives their listings, which give their buffers back.
  ListingBufferPool buffers_{kOpenDirectoryLimit};
  std::vector<Level> levels_;
  std::optional<WalkError> pending_error_;
  std::size_t open_directories_ = 0;
  bool started_ = false;
};

}  // namespace dirtally::walk
