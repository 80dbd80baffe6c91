#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "walk/directory_listing.h"

namespace dirtally::walk {

// The rest of a listing kept in memory so its handle could be closed: its examined steps in listing
// order, ending at its end or at a failed read. A step keeps what the walk needs of it: its kind,
// name and type, the size of a regular file, the identity of a directory, the error number of a
// failure. Steps are packed one after another in blocks of kBlockSize bytes, about a dozen bytes
// for a typical file (its name, a byte of kind and type, its size as a variable-length number),
// and a block is freed once its steps are taken, so what it holds shrinks as the walk goes on.
// Owned by one walk, on the walk's thread.
class HeldListing {
 public:
  static constexpr std::size_t kBlockSize = std::size_t{64} * 1024;

  void push(const ListingStep& step);
  [[nodiscard]] bool empty() const noexcept { return taken_ == pushed_; }
  // The next step, removed from the front; only valid when not empty. Its name stays valid until
  // the next `take`.
  ListingStep take();
  // The bytes of the blocks it holds now.
  [[nodiscard]] std::size_t bytes_held() const noexcept { return bytes_held_; }

 private:
  struct Block {
    std::unique_ptr<unsigned char[]> bytes;
    std::size_t capacity = 0;
    std::size_t used = 0;
  };

  std::vector<Block> blocks_;  // blocks before `read_block_` are freed
  std::size_t read_block_ = 0;
  std::size_t read_offset_ = 0;
  std::size_t pushed_ = 0;
  std::size_t taken_ = 0;
  std::size_t bytes_held_ = 0;
};

}  // namespace dirtally::walk
