#include "scan/finished_tree.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <numeric>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

#include "scan/kept_entries.h"
#include "scan/tally_tree.h"

namespace dirtally::scan {
namespace {

static_assert(sizeof(TreeEntry) == 88, "what an entry costs, as finished_tree.h gives it");

std::uint64_t less_or_zero(std::uint64_t from, ByteTotal taken) noexcept {
  return from > taken ? static_cast<std::uint64_t>(from - taken) : 0;
}

// Names compared as bytes (unsigned), as Buffer.compare orders them.
int compare_names(std::string_view a, std::string_view b) noexcept {
  const std::size_t common = std::min(a.size(), b.size());
  const int bytes = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);
  if (bytes != 0) return bytes;
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// Reorders `positions` (in name order; `ranks` its inverse) largest `key` first, keeping name
// order among equal keys: a stable radix sort, a byte at a time from the lowest, passing over
// bytes that all share. The keys are gathered in the children's own order, which reads them in
// sequence.
template <class Key>
void largest_first(std::vector<std::uint32_t>& positions, const std::vector<std::uint32_t>& ranks,
                   const TreeEntry* children, Key key) {
  const std::size_t count = positions.size();
  std::vector<std::uint64_t> keys(count);
  std::uint64_t differ = 0;
  const std::uint64_t first = count == 0 ? 0 : ~key(children[0]);
  for (std::size_t p = 0; p < count; ++p) {
    const std::uint64_t k = ~key(children[p]);
    keys[ranks[p]] = k;
    differ |= k ^ first;
  }
  if (differ == 0) return;
  std::vector<std::uint64_t> next_keys(count);
  std::vector<std::uint32_t> next(count);
  for (unsigned shift = 0; shift < 64; shift += 8) {
    std::array<std::size_t, 256> place{};
    for (const std::uint64_t k : keys) ++place[(k >> shift) & 0xFF];
    if (((differ >> shift) & 0xFF) == 0) continue;
    std::size_t start = 0;
    for (std::size_t& slot : place) start += std::exchange(slot, start);
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t to = place[(keys[i] >> shift) & 0xFF]++;
      next[to] = positions[i];
      next_keys[to] = keys[i];
    }
    positions.swap(next);
    keys.swap(next_keys);
  }
}

// Faults in the pages of [begin, begin + bytes) for writing, a part at a time by `run_chunks`'s
// tasks, before one thread writes them all: many cores fault in (zero) fresh pages far sooner
// than one in turn. Only a hint, and nothing is read or written: where the kernel lacks
// MADV_POPULATE_WRITE (before Linux 5.14), the writes fault the pages in as before.
void prefault_for_writing(void* begin, std::size_t bytes, const ChunkRunner& run_chunks) {
#ifdef MADV_POPULATE_WRITE
  static const long page_size = sysconf(_SC_PAGESIZE);
  if (page_size <= 0) return;
  const auto page = static_cast<std::uintptr_t>(page_size);
  constexpr std::size_t kParts = 16;
  const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(begin) + page - 1) / page;
  const std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(begin) + bytes) / page;
  if (to <= from || to - from < kParts) return;
  run_chunks(kParts, [&](std::size_t part) {
    const std::uintptr_t first = from + (to - from) * part / kParts;
    const std::uintptr_t last = from + (to - from) * (part + 1) / kParts;
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the range is of this allocation's own pages.
    void* const pages = reinterpret_cast<void*>(first * page);
    static_cast<void>(madvise(pages, (last - first) * page, MADV_POPULATE_WRITE));
  });
#else
  static_cast<void>(begin);
  static_cast<void>(bytes);
  static_cast<void>(run_chunks);
#endif
}

}  // namespace

FinishedTree FinishedTree::from_report(ScanReport& report) {
  FinishedTree tree;
  std::vector<ScanResultNode>& nodes = report.nodes;
  std::size_t name_bytes = report.root_path.size();
  for (std::size_t i = 1; i < nodes.size(); ++i) name_bytes += nodes[i].name.size();
  std::string names;
  names.reserve(name_bytes);
  std::vector<TreeEntry> entries(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    ScanResultNode& node = nodes[i];
    TreeEntry& entry = entries[i];
    const std::string& name = i == 0 ? report.root_path : node.name;
    entry.name_offset = names.size();
    entry.name_length = static_cast<std::uint32_t>(name.size());
    names += name;
    entry.kind = node.kind == EntryKind::Error ? EntryKind::File : node.kind;
    entry.has_children = node.kind == EntryKind::Directory && node.has_children;
    entry.apparent_bytes = saturated_bytes(node.totals.apparent_bytes);
    entry.disk_bytes = saturated_bytes(node.totals.disk_bytes);
    // A directory's own counts hold its other entries too (du -S); those are its children here.
    entry.own_apparent_bytes = saturated_bytes(node.own.apparent_bytes);
    entry.own_disk_bytes = saturated_bytes(node.own.disk_bytes);
    entry.identity = node.identity;
    entry.first_child = node.first_child;
    entry.child_count = node.child_count;
    node.name = std::string();
  }
  nodes = std::vector<ScanResultNode>();
  tree.size_ = entries.size();
  if (!entries.empty()) tree.blocks_.push_back(Block{0, std::move(entries), std::move(names)});
  tree.sum_up();
  for (std::size_t index = 0; index < tree.size_; ++index) tree.order_if_large(index);
  return tree;
}

FinishedTree FinishedTree::from_tallies(TallyNode& root, const std::string& root_path,
                                        const ChunkRunner& run_chunks) {
  // The directories breadth-first, as flatten_tally_tree orders them: the subdirectories of
  // directories[i] are directories[first[i]], ... directories[first[i] + subdirectories[i] - 1],
  // those its listing task found, then those of each batch of its names.
  std::vector<TallyNode*> directories{&root};
  std::vector<std::size_t> parent{0};
  std::vector<std::size_t> first{0};
  std::vector<std::size_t> subdirectories{0};
  std::vector<std::size_t> batched;  // the directories whose names were shared in batches
  for (std::size_t i = 0; i < directories.size(); ++i) {
    // Every node is a cache miss (other cores wrote it): the nodes a little ahead are fetched
    // while this one is read, and their lists of children once they have come.
    constexpr std::size_t kAhead = 16;
    if (i + kAhead < directories.size()) __builtin_prefetch(&directories[i + kAhead]->children);
    if (i + kAhead / 2 < directories.size()) {
      const auto& soon = directories[i + kAhead / 2]->children;
      if (!soon.empty()) __builtin_prefetch(soon.data());
    }
    TallyNode& node = *directories[i];
    first[i] = directories.size();
    const auto add = [&](const std::vector<std::unique_ptr<TallyNode>>& children) {
      subdirectories[i] += children.size();
      for (const auto& child : children) {
        directories.push_back(child.get());
        parent.push_back(i);
        first.push_back(0);
        subdirectories.push_back(0);
      }
    };
    add(node.children);
    for (const auto& batch : node.batches) add(batch->children);
    if (!node.batches.empty()) batched.push_back(i);
  }
  const std::size_t count = directories.size();
  // The nodes were written by every task of the scan, so reading them is mostly cache misses:
  // the passes over them are shared with the pool, a range of directories at a time.
  const auto each_directory = [&](const std::function<void(std::size_t)>& visit) {
    constexpr std::size_t kPerChunk = 256;
    run_chunks((count + kPerChunk - 1) / kPerChunk, [&](std::size_t chunk) {
      const std::size_t end = std::min(count, (chunk + 1) * kPerChunk);
      for (std::size_t i = chunk * kPerChunk; i < end; ++i) visit(i);
    });
  };

  // Each directory's sizes, and what its entries that are not directories add up to: its items
  // and own sizes come from them, without a pass over every entry. Left unset here: the task that
  // takes a directory's range writes all of it, so that the memory is first touched (faulted in)
  // by the pool's tasks together, not zeroed by one thread before (2 ms of /usr's tree).
  struct DirectorySums {
    ByteTotal apparent;  // its own entry's, then its whole subtree's
    ByteTotal disk;
    ByteTotal own_apparent;
    ByteTotal own_disk;
    ByteTotal other_apparent;
    ByteTotal other_disk;
    std::uint64_t other_count;
  };
  const auto sums = std::make_unique_for_overwrite<DirectorySums[]>(count);
  each_directory([&](std::size_t i) {
    const TallyNode& node = *directories[i];
    const ScanTotals totals = node.totals.load();
    const ScanTotals own = node.own.load();
    DirectorySums directory{};
    directory.apparent = totals.apparent_bytes;
    directory.disk = totals.disk_bytes;
    directory.own_apparent = own.apparent_bytes;
    directory.own_disk = own.disk_bytes;
    const auto add = [&](const PackedEntries& packed) {
      directory.other_count += packed.records().size();
      directory.other_apparent += packed.apparent_bytes();
      directory.other_disk += packed.disk_bytes();
    };
    if (node.packed) add(*node.packed);
    for (const auto& batch : node.batches) add(batch->packed);
    if (node.entries) {
      for (const KeptEntry& kept : node.entries->kept()) {
        directory.other_count += 1;
        directory.other_apparent += saturated_bytes(kept.totals.apparent_bytes);
        directory.other_disk += saturated_bytes(kept.totals.disk_bytes);
      }
    }
    sums[i] = directory;
  });

  // Bottom up (breadth-first, every subdirectory comes after its parent): sizes and items of
  // whole subtrees. Then each directory's children get their indexes: its block's start.
  std::vector<std::uint64_t> items(count, 0);
  for (std::size_t i = count; i-- > 0;) {
    items[i] += 1 + sums[i].other_count;
    if (i == 0) break;
    sums[parent[i]].apparent += sums[i].apparent;
    sums[parent[i]].disk += sums[i].disk;
    items[parent[i]] += items[i];
  }
  std::vector<std::size_t> child_count(count, 0);
  std::vector<std::size_t> block_start(count, 0);
  std::vector<std::size_t> block_at(count, 0);  // its place in blocks_, when it has a block
  std::size_t next = 1;
  std::size_t blocks = 1;  // the root's own, first
  for (std::size_t i = 0; i < count; ++i) {
    child_count[i] = sums[i].other_count + subdirectories[i];
    block_start[i] = next;
    if (child_count[i] == 0) continue;
    next += child_count[i];
    block_at[i] = blocks++;
  }

  const auto make_entry = [](std::string& names, std::string_view name, EntryKind kind,
                             bool has_children, ByteTotal apparent, ByteTotal disk,
                             ByteTotal own_apparent, ByteTotal own_disk) {
    TreeEntry entry;
    entry.name_offset = names.size();
    entry.name_length = static_cast<std::uint32_t>(name.size());
    names += name;
    entry.kind = kind == EntryKind::Error ? EntryKind::File : kind;
    entry.has_children = kind == EntryKind::Directory && has_children;
    entry.apparent_bytes = saturated_bytes(apparent);
    entry.disk_bytes = saturated_bytes(disk);
    entry.own_apparent_bytes = saturated_bytes(own_apparent);
    entry.own_disk_bytes = saturated_bytes(own_disk);
    return entry;
  };
  // A directory's entry, complete: its own counts less its other entries (they are its children
  // here), and where its children are.
  const auto directory_entry = [&](std::string& names, std::string_view name, std::size_t i) {
    const TallyNode& node = *directories[i];
    const DirectorySums& sum = sums[i];
    TreeEntry entry = make_entry(names, name, node.kind, node.has_children, sum.apparent, sum.disk,
                                 sum.own_apparent, sum.own_disk);
    entry.own_apparent_bytes = less_or_zero(entry.own_apparent_bytes, sum.other_apparent);
    entry.own_disk_bytes = less_or_zero(entry.own_disk_bytes, sum.other_disk);
    entry.identity = node.identity;
    entry.items = items[i];
    entry.first_child = block_start[i];
    entry.child_count = child_count[i];
    return entry;
  };

  FinishedTree tree;
  tree.size_ = next;
  tree.blocks_.resize(blocks);
  tree.blocks_[0].entries.push_back(directory_entry(tree.blocks_[0].names, root_path, 0));
  // Each directory's block, made by whichever task takes its range: the records its listing
  // packed (taken over whole, records and names), those of its batches of names, its kept
  // entries, then its subdirectories (a large directory's is made before, below, by all the
  // tasks). The ranges are cut by what they copy rather than by how many directories they hold,
  // and the costliest go first, so that a large directory is not taken last, ending the pass
  // after all the others.
  // Below this, a batched directory's block is one task's copy: sharing it out to the pool costs
  // more in waking it than it saves. Above it, the batches' records (written by other cores, so
  // read from afar) are copied by many tasks: 18,000 records took one task 2.5-3.5 ms, the pool
  // 0.2 ms. And only a block that large is faulted in by the pool before it is sized.
  constexpr std::size_t kSharedCopyRecords = 8192;
  constexpr std::size_t kPrefaultRecords = 65536;
  const auto copied_by_pool = [&](std::size_t i) {
    return !directories[i]->batches.empty() && child_count[i] >= kSharedCopyRecords;
  };
  std::vector<std::size_t> shared_copies;
  for (const std::size_t i : batched) {
    if (copied_by_pool(i)) shared_copies.push_back(i);
  }
  struct Range {
    std::size_t begin;
    std::size_t end;
    std::size_t cost;
  };
  std::vector<Range> ranges;
  {
    constexpr std::size_t kCostPerRange = 8192;
    constexpr std::size_t kDirectoryCost = 16;
    Range open{0, 0, 0};
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t cost = kDirectoryCost + (copied_by_pool(i) ? 0 : child_count[i]);
      if (open.end > open.begin && open.cost + cost > kCostPerRange) {
        ranges.push_back(open);
        open = Range{i, i, 0};
      }
      open.cost += cost;
      open.end = i + 1;
    }
    ranges.push_back(open);
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const Range& a, const Range& b) { return a.cost > b.cost; });
  }
  // A block's kept entries and subdirectories, after its records.
  const auto append_others = [&](std::size_t i, Block& block) {
    const TallyNode& node = *directories[i];
    if (node.entries) {
      for (const KeptEntry& kept : node.entries->kept()) {
        block.entries.push_back(make_entry(block.names, kept.name, kept.kind, false,
                                           kept.totals.apparent_bytes, kept.totals.disk_bytes,
                                           kept.totals.apparent_bytes, kept.totals.disk_bytes));
        block.entries.back().identity = kept.identity;
      }
    }
    for (std::size_t c = 0; c < subdirectories[i]; ++c) {
      const std::size_t child = first[i] + c;
      block.entries.push_back(directory_entry(block.names, directories[child]->name, child));
    }
  };
  const auto take_packed = [&](std::size_t i) -> Block& {
    TallyNode& node = *directories[i];
    Block& block = tree.blocks_[block_at[i]];
    block.start = block_start[i];
    if (node.packed) {
      block.entries = node.packed->take_records();
      block.names = node.packed->take_names();
    }
    block.entries.reserve(child_count[i]);
    return block;
  };
  // A large directory's block, first and by all the tasks: each batch's records and names are
  // copied to their place by whichever task takes the batch, into pages faulted in side by side
  // for a huge one (a million entries: 88 MB, 65-87 ms on one thread).
  for (const std::size_t i : shared_copies) {
    const TallyNode& node = *directories[i];
    Block& block = take_packed(i);
    const std::size_t batches = node.batches.size();
    std::vector<std::size_t> record_at(batches + 1);
    std::vector<std::size_t> name_at(batches + 1);
    record_at[0] = block.entries.size();
    name_at[0] = block.names.size();
    for (std::size_t b = 0; b < batches; ++b) {
      record_at[b + 1] = record_at[b] + node.batches[b]->packed.records().size();
      name_at[b + 1] = name_at[b] + node.batches[b]->packed.names().size();
    }
    if (child_count[i] >= kPrefaultRecords) {
      prefault_for_writing(block.entries.data() + record_at[0],
                           (block.entries.capacity() - record_at[0]) * sizeof(TreeEntry),
                           run_chunks);
    }
    block.entries.resize(record_at[batches]);
    block.names.resize(name_at[batches]);
    run_chunks(batches, [&](std::size_t b) {
      const PackedEntries& packed = node.batches[b]->packed;
      TreeEntry* to = block.entries.data() + record_at[b];
      for (TreeEntry record : packed.records()) {
        record.name_offset += name_at[b];
        *to++ = record;
      }
      std::memcpy(block.names.data() + name_at[b], packed.names().data(), packed.names().size());
    });
    append_others(i, block);
  }
  const auto make_block = [&](std::size_t i) {
    if (child_count[i] == 0 || copied_by_pool(i)) return;
    const TallyNode& node = *directories[i];
    Block& block = take_packed(i);
    for (const auto& batch : node.batches) {
      const std::size_t name_base = block.names.size();
      for (TreeEntry record : batch->packed.records()) {
        record.name_offset += name_base;
        block.entries.push_back(record);
      }
      block.names += batch->packed.names();
    }
    append_others(i, block);
  };
  run_chunks(ranges.size(), [&](std::size_t r) {
    for (std::size_t i = ranges[r].begin; i < ranges[r].end; ++i) make_block(i);
  });
  for (std::size_t i = 0; i < count; ++i) {
    if (child_count[i] < kLargeDirectory) continue;
    const std::size_t index =
        i == 0 ? 0 : block_start[parent[i]] + sums[parent[i]].other_count + (i - first[parent[i]]);
    tree.order_if_large(index, run_chunks);
  }
  return tree;
}

const FinishedTree::Block& FinishedTree::block_of(std::size_t index) const noexcept {
  const Block& hint = blocks_[last_block_];
  if (index >= hint.start && index - hint.start < hint.entries.size()) return hint;
  const auto after =
      std::upper_bound(blocks_.begin(), blocks_.end(), index,
                       [](std::size_t wanted, const Block& block) { return wanted < block.start; });
  const auto found = after - 1;
  last_block_ = static_cast<std::size_t>(found - blocks_.begin());
  return *found;
}

void FinishedTree::sum_up() noexcept {
  if (blocks_.empty()) return;
  std::vector<TreeEntry>& entries = blocks_[0].entries;
  // Breadth-first, every child comes after its parent: one pass from the end sums the items.
  for (std::size_t i = entries.size(); i-- > 0;) {
    TreeEntry& entry = entries[i];
    entry.items = 1;
    for (std::size_t c = entry.first_child; c < entry.first_child + entry.child_count; ++c) {
      const TreeEntry& child = entries[c];
      entry.items += child.items;
      if (child.kind == EntryKind::Directory) continue;
      entry.own_apparent_bytes = less_or_zero(entry.own_apparent_bytes, child.apparent_bytes);
      entry.own_disk_bytes = less_or_zero(entry.own_disk_bytes, child.disk_bytes);
    }
  }
}

std::shared_ptr<FinishedTree> keep_finished_tree(TallyNode& root, const std::string& root_path,
                                                 const ChunkRunner& run_chunks) {
  return std::make_shared<FinishedTree>(FinishedTree::from_tallies(root, root_path, run_chunks));
}

std::size_t FinishedTree::memory_bytes() const noexcept {
  std::size_t bytes = blocks_.capacity() * sizeof(Block);
  for (const Block& block : blocks_)
    bytes += block.entries.capacity() * sizeof(TreeEntry) + block.names.capacity();
  for (const auto& [index, names] : name_orders_)
    bytes += (names.positions.capacity() + names.ranks.capacity()) * 4;
  for (const CachedOrder& cached : cached_) bytes += cached.positions.capacity() * 4;
  return bytes;
}

const std::vector<std::uint32_t>& FinishedTree::children_in(std::size_t index, TreeOrder order) {
  for (std::size_t c = 0; c < cached_.size(); ++c) {
    if (cached_[c].index != index || cached_[c].order != order) continue;
    // The newest last, so that the oldest is the one dropped.
    std::rotate(cached_.begin() + static_cast<std::ptrdiff_t>(c),
                cached_.begin() + static_cast<std::ptrdiff_t>(c) + 1, cached_.end());
    return cached_.back().positions;
  }
  const TreeEntry& directory = entry(index);
  if (directory.child_count == 0) return cache(index, order, {});
  const Block& block = block_of(directory.first_child);
  const TreeEntry* children = &block.entries[directory.first_child - block.start];
  if (const auto found = name_orders_.find(index); found != name_orders_.end()) {
    // A large directory: every order starts from its names' order, made when the tree was.
    std::vector<std::uint32_t> positions = found->second.positions;
    const std::vector<std::uint32_t>& ranks = found->second.ranks;
    switch (order) {
      case TreeOrder::DiskBytes:
        largest_first(positions, ranks, children, [](const TreeEntry& e) { return e.disk_bytes; });
        break;
      case TreeOrder::ApparentBytes:
        largest_first(positions, ranks, children,
                      [](const TreeEntry& e) { return e.apparent_bytes; });
        break;
      case TreeOrder::Items:
        largest_first(positions, ranks, children, [](const TreeEntry& e) { return e.items; });
        break;
      case TreeOrder::Name: break;
    }
    return cache(index, order, std::move(positions));
  }
  std::vector<std::uint32_t> positions(directory.child_count);
  std::iota(positions.begin(), positions.end(), 0U);
  const auto by_name = [&](std::uint32_t a, std::uint32_t b) {
    return compare_names(name_in(block, children[a]), name_in(block, children[b])) < 0;
  };
  const auto by_key = [&](auto key) {
    return [&, key](std::uint32_t a, std::uint32_t b) {
      const std::uint64_t ka = key(children[a]);
      const std::uint64_t kb = key(children[b]);
      if (ka != kb) return ka > kb;
      return by_name(a, b);
    };
  };
  const auto arrange = [&](auto before) {
    // Children already in order (a report flattened largest first) cost only the check.
    if (!std::is_sorted(positions.begin(), positions.end(), before))
      std::sort(positions.begin(), positions.end(), before);
  };
  switch (order) {
    case TreeOrder::DiskBytes:
      arrange(by_key([](const TreeEntry& e) { return e.disk_bytes; }));
      break;
    case TreeOrder::ApparentBytes:
      arrange(by_key([](const TreeEntry& e) { return e.apparent_bytes; }));
      break;
    case TreeOrder::Items: arrange(by_key([](const TreeEntry& e) { return e.items; })); break;
    case TreeOrder::Name: arrange(by_name); break;
  }
  return cache(index, order, std::move(positions));
}

const std::vector<std::uint32_t>& FinishedTree::cache(std::size_t index, TreeOrder order,
                                                      std::vector<std::uint32_t> positions) {
  if (cached_.size() == kCachedOrders) cached_.erase(cached_.begin());
  cached_.push_back(CachedOrder{index, order, std::move(positions)});
  return cached_.back().positions;
}

void FinishedTree::order_if_large(std::size_t index, const ChunkRunner& run_chunks) {
  const TreeEntry& directory = entry(index);
  if (directory.child_count < kLargeDirectory) return;
  const Block& block = block_of(directory.first_child);
  const TreeEntry* children = &block.entries[directory.first_child - block.start];
  // Sorted on each name's first eight bytes as an integer (a name holds no NUL, so the zeros
  // that pad a short one order it first, as compare_names does), read in the children's own
  // order; only names that share those bytes are compared whole. A million names scattered in
  // the arena cost a sort of integers, not a million cache misses per pass.
  struct Keyed {
    std::uint64_t prefix;
    std::uint32_t position;
  };
  const std::size_t count = directory.child_count;
  const auto less = [&](const Keyed& a, const Keyed& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    return compare_names(name_in(block, children[a.position]),
                         name_in(block, children[b.position])) < 0;
  };
  // In parts keyed and sorted side by side, then merged a pair of runs at a time, each round's
  // merges side by side too (a million names: some 100 ms on one thread). Names in a directory
  // differ, so the order is one whatever the parts.
  constexpr std::size_t kParts = 16;
  const auto bound = [&](std::size_t part) { return count * std::min(part, kParts) / kParts; };
  auto keyed = std::make_unique_for_overwrite<Keyed[]>(count);
  run_chunks(kParts, [&](std::size_t part) {
    for (std::size_t p = bound(part); p < bound(part + 1); ++p) {
      const std::string_view child_name = name_in(block, children[p]);
      std::uint64_t prefix = 0;
      for (std::size_t b = 0; b < 8; ++b) {
        prefix <<= 8;
        if (b < child_name.size()) prefix |= static_cast<unsigned char>(child_name[b]);
      }
      keyed[p] = Keyed{prefix, static_cast<std::uint32_t>(p)};
    }
    std::sort(keyed.get() + bound(part), keyed.get() + bound(part + 1), less);
  });
  auto spare = std::make_unique_for_overwrite<Keyed[]>(count);
  Keyed* from = keyed.get();
  Keyed* to = spare.get();
  for (std::size_t width = 1; width < kParts; width *= 2) {
    run_chunks((kParts + 2 * width - 1) / (2 * width), [&](std::size_t pair) {
      const std::size_t first = pair * 2 * width;
      std::merge(from + bound(first), from + bound(first + width), from + bound(first + width),
                 from + bound(first + 2 * width), to + bound(first), less);
    });
    std::swap(from, to);
  }
  std::vector<std::uint32_t> positions(count);
  std::vector<std::uint32_t> ranks(count);
  run_chunks(kParts, [&](std::size_t part) {
    for (std::size_t r = bound(part); r < bound(part + 1); ++r) {
      positions[r] = from[r].position;
      ranks[from[r].position] = static_cast<std::uint32_t>(r);
    }
  });
  keyed.reset();
  spare.reset();
  name_orders_.emplace(index, NameOrder{std::move(positions), std::move(ranks)});
}

}  // namespace dirtally::scan
