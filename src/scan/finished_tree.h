#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/byte_total.h"
#include "common/file_identity.h"
#include "scan/entry_kind.h"
#include "scan/scan_outcome.h"
#include "scan/shared_chunks.h"

namespace dirtally::scan {

struct TallyNode;

// One entry of a finished tree: 88 bytes, plus its name's bytes in the tree's name arena. Sizes
// are those of the entry and everything below it (saturated at 2^64 - 1 bytes); `own_*` what the
// entry takes itself (a directory without its contents); `items` the entries at and below it, the
// entry itself included. Its children are entries [first_child, first_child + child_count).
struct TreeEntry {
  std::uint64_t name_offset = 0;
  std::uint32_t name_length = 0;
  EntryKind kind = EntryKind::Directory;
  bool has_children = false;  // a directory whose entries were listed (possibly none)
  std::uint64_t apparent_bytes = 0;
  std::uint64_t disk_bytes = 0;
  std::uint64_t own_apparent_bytes = 0;
  std::uint64_t own_disk_bytes = 0;
  std::uint64_t items = 1;
  DevIno identity;
  std::uint64_t first_child = 0;
  std::uint64_t child_count = 0;
};

// A size as a record holds it: saturated at 2^64 - 1 bytes.
inline std::uint64_t saturated_bytes(ByteTotal total) noexcept {
  constexpr auto kMost = ~std::uint64_t{0};
  return total > kMost ? kMost : static_cast<std::uint64_t>(total);
}

// The orders a directory's children are read in: largest first by disk usage, by apparent size,
// by item count (ties by name bytes), or by name bytes.
enum class TreeOrder : std::uint8_t { DiskBytes, ApparentBytes, Items, Name };
inline constexpr std::size_t kTreeOrders = 4;

// A scan's finished tree, kept compact to be read one directory at a time: the root is entry 0,
// its name the scanned path. Built once, from a scan's tallies or from a report of every entry at
// every depth (no `top`); after that only its order cache changes. Not thread-safe: one thread at
// a time uses it (the worker that builds it, then the JavaScript thread that reads it; the
// settlement that carries it between them orders the two). Allocation failures throw
// std::bad_alloc. Memory: 88 bytes an entry plus its name, 8 bytes an entry of a large
// directory (its name order and its inverse), 4 bytes an entry of each cached order.
class FinishedTree {
 public:
  // Takes the report's nodes (they are released as they are copied); its errors stay in it.
  static FinishedTree from_report(ScanReport& report);
  // Straight from a finished scan's tallies (every entry kept, at every depth): what a scan that
  // keeps its tree hands over. A directory's children are its other entries in the order the scan
  // met them, then its subdirectories. The records the listings packed are taken over, not
  // copied: the tallies' packed entries are left empty. `run_chunks` runs the passes over the
  // directories (on the pool's idle workers, for a scan).
  static FinishedTree from_tallies(TallyNode& root, const std::string& root_path,
                                   const ChunkRunner& run_chunks = serial_chunk_runner());

  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  [[nodiscard]] const TreeEntry& entry(std::size_t index) const noexcept {
    const Block& block = block_of(index);
    return block.entries[index - block.start];
  }
  // The name of the entry at `index` (< size()).
  [[nodiscard]] std::string_view name(std::size_t index) const noexcept {
    const Block& block = block_of(index);
    return name_in(block, block.entries[index - block.start]);
  }
  // What the tree holds, in bytes: its entries, names and cached orders.
  [[nodiscard]] std::size_t memory_bytes() const noexcept;

  // The children of directory `index` in `order`, as positions in their stored order (fewer than
  // 2^32 children per directory, as on every Linux file system). Computed once per directory and
  // order; the last kCachedOrders are kept.
  const std::vector<std::uint32_t>& children_in(std::size_t index, TreeOrder order);

  static constexpr std::size_t kCachedOrders = 8;
  // A directory of this many children gets its names' order when the tree is made (on the
  // worker), so that each of its orders is then a radix pass over integers: as many as the
  // browser sorts itself (bin/browse/entry-order.js).
  static constexpr std::size_t kLargeDirectory = 30000;

 private:
  struct CachedOrder {
    std::size_t index = 0;
    TreeOrder order = TreeOrder::DiskBytes;
    std::vector<std::uint32_t> positions;
  };

  // A run of entries with consecutive indexes, from `start`, and their names (each entry's
  // `name_offset` is into its block's `names`). A directory's children lie in one block, so they
  // are read in a row; a tree made from tallies has a block per directory (its listing's records
  // and names, taken over whole), one made from a report a single block.
  struct Block {
    std::size_t start = 0;
    std::vector<TreeEntry> entries;
    std::string names;
  };

  // The block that holds `index` (< size()): the one last found first, as reads go through a
  // directory's children in a row.
  [[nodiscard]] const Block& block_of(std::size_t index) const noexcept;
  [[nodiscard]] static std::string_view name_in(const Block& block,
                                                const TreeEntry& entry) noexcept {
    return std::string_view(block.names).substr(entry.name_offset, entry.name_length);
  }
  // Items and own sizes from the entries' values, bottom up (a report's tree, one block).
  void sum_up() noexcept;
  // Makes the name order of directory `index` if it is large, with `run_chunks` for its parts.
  void order_if_large(std::size_t index, const ChunkRunner& run_chunks = serial_chunk_runner());
  const std::vector<std::uint32_t>& cache(std::size_t index, TreeOrder order,
                                          std::vector<std::uint32_t> positions);

  std::vector<Block> blocks_;  // by `start`; none is empty
  std::size_t size_ = 0;
  mutable std::size_t last_block_ = 0;
  std::vector<CachedOrder> cached_;  // the newest last
  // A large directory's children by name, and each child's place in that order.
  struct NameOrder {
    std::vector<std::uint32_t> positions;
    std::vector<std::uint32_t> ranks;
  };
  std::unordered_map<std::size_t, NameOrder> name_orders_;
};

// A scan's tallies made a finished tree (FinishedTree::from_tallies), for its report.
std::shared_ptr<FinishedTree> keep_finished_tree(TallyNode& root, const std::string& root_path,
                                                 const ChunkRunner& run_chunks);

}  // namespace dirtally::scan
