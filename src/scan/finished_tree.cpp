#include "scan/finished_tree.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>
#include <utility>

#include "scan/child_ranking.h"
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

}  // namespace

FinishedTree FinishedTree::from_report(ScanReport& report) {
  FinishedTree tree;
  std::vector<ScanResultNode>& nodes = report.nodes;
  std::size_t name_bytes = report.root_path.size();
  for (std::size_t i = 1; i < nodes.size(); ++i) name_bytes += nodes[i].name.size();
  tree.names_.reserve(name_bytes);
  tree.entries_.resize(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    ScanResultNode& node = nodes[i];
    TreeEntry& entry = tree.entries_[i];
    const std::string& name = i == 0 ? report.root_path : node.name;
    entry.name_offset = tree.names_.size();
    entry.name_length = static_cast<std::uint32_t>(name.size());
    tree.names_ += name;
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
  tree.sum_up();
  tree.order_large_directories();
  return tree;
}

FinishedTree FinishedTree::from_tallies(const TallyNode& root, const std::string& root_path) {
  // The directories breadth-first, as flatten_tally_tree orders them: the subdirectories of
  // directories[i] are directories[first[i]], ... and their subtrees' sizes are summed up.
  std::vector<const TallyNode*> directories{&root};
  std::vector<std::size_t> parent{0};
  std::vector<std::size_t> first{0};
  std::size_t entry_count = 1;
  std::size_t name_bytes = root_path.size();
  for (std::size_t i = 0; i < directories.size(); ++i) {
    const TallyNode& node = *directories[i];
    first[i] = directories.size();
    for (const auto& child : node.children) {
      directories.push_back(child.get());
      parent.push_back(i);
      first.push_back(0);
      name_bytes += child->name.size();
    }
    entry_count += node.children.size();
    if (node.packed) {
      entry_count += node.packed->records().size();
      name_bytes += node.packed->names().size();
    }
    if (node.entries) {
      entry_count += node.entries->kept().size();
      for (const KeptEntry& kept : node.entries->kept()) name_bytes += kept.name.size();
    }
  }
  std::vector<ScanTotals> sums(directories.size());
  for (std::size_t i = 0; i < directories.size(); ++i) sums[i] = directories[i]->totals.load();
  for (std::size_t i = directories.size(); i-- > 1;) add_totals(sums[parent[i]], sums[i]);

  FinishedTree tree;
  tree.names_.reserve(name_bytes);
  tree.entries_.reserve(entry_count);
  const auto add = [&tree](std::string_view name, EntryKind kind, bool has_children,
                           const ScanTotals& totals, const ScanTotals& own, DevIno identity) {
    TreeEntry& entry = tree.entries_.emplace_back();
    entry.name_offset = tree.names_.size();
    entry.name_length = static_cast<std::uint32_t>(name.size());
    tree.names_ += name;
    entry.kind = kind == EntryKind::Error ? EntryKind::File : kind;
    entry.has_children = kind == EntryKind::Directory && has_children;
    entry.apparent_bytes = saturated_bytes(totals.apparent_bytes);
    entry.disk_bytes = saturated_bytes(totals.disk_bytes);
    entry.own_apparent_bytes = saturated_bytes(own.apparent_bytes);
    entry.own_disk_bytes = saturated_bytes(own.disk_bytes);
    entry.identity = identity;
  };
  add(root_path, root.kind, root.has_children, sums[0], root.own.load(), root.identity);
  // Each directory's entry, and what its entries that are not directories add up to: its items
  // and own sizes are summed from them, bottom up, without a pass over every entry.
  std::vector<std::size_t> entry_of(directories.size(), 0);
  std::vector<std::uint64_t> other_count(directories.size(), 0);
  std::vector<ByteTotal> other_apparent(directories.size(), 0);
  std::vector<ByteTotal> other_disk(directories.size(), 0);
  // Pairs of (index in `directories`, index in the entries), visited breadth-first again.
  std::vector<std::pair<std::size_t, std::size_t>> visit{{0, 0}};
  for (std::size_t v = 0; v < visit.size(); ++v) {
    const auto [source, target] = visit[v];
    entry_of[source] = target;
    const TallyNode& node = *directories[source];
    tree.entries_[target].first_child = tree.entries_.size();
    for (std::size_t c = 0; c < node.children.size(); ++c) {
      const TallyNode& child = *node.children[c];
      visit.emplace_back(first[source] + c, tree.entries_.size());
      add(child.name, EntryKind::Directory, child.has_children, sums[first[source] + c],
          child.own.load(), child.identity);
    }
    if (node.packed) {
      // Made by the listing task already: copied as a block, its names placed after the others.
      const std::size_t name_base = tree.names_.size();
      tree.names_ += node.packed->names();
      const std::size_t block = tree.entries_.size();
      tree.entries_.insert(tree.entries_.end(), node.packed->records().begin(),
                           node.packed->records().end());
      for (std::size_t e = block; e < tree.entries_.size(); ++e)
        tree.entries_[e].name_offset += name_base;
      other_count[source] += node.packed->records().size();
      other_apparent[source] += node.packed->apparent_bytes();
      other_disk[source] += node.packed->disk_bytes();
    }
    if (node.entries) {
      for (const KeptEntry& kept : node.entries->kept()) {
        add(kept.name, kept.kind, false, kept.totals, kept.totals, kept.identity);
        other_count[source] += 1;
        other_apparent[source] += tree.entries_.back().apparent_bytes;
        other_disk[source] += tree.entries_.back().disk_bytes;
      }
    }
    tree.entries_[target].child_count = tree.entries_.size() - tree.entries_[target].first_child;
  }
  // Breadth-first, every subdirectory comes after its parent: one pass from the end.
  for (std::size_t i = directories.size(); i-- > 0;) {
    TreeEntry& entry = tree.entries_[entry_of[i]];
    entry.items = 1 + other_count[i];
    for (std::size_t c = 0; c < directories[i]->children.size(); ++c)
      entry.items += tree.entries_[entry_of[first[i] + c]].items;
    entry.own_apparent_bytes = less_or_zero(entry.own_apparent_bytes, other_apparent[i]);
    entry.own_disk_bytes = less_or_zero(entry.own_disk_bytes, other_disk[i]);
  }
  tree.order_large_directories();
  return tree;
}

void FinishedTree::sum_up() noexcept {
  // Breadth-first, every child comes after its parent: one pass from the end sums the items.
  for (std::size_t i = entries_.size(); i-- > 0;) {
    TreeEntry& entry = entries_[i];
    entry.items = 1;
    for (std::size_t c = entry.first_child; c < entry.first_child + entry.child_count; ++c) {
      const TreeEntry& child = entries_[c];
      entry.items += child.items;
      if (child.kind == EntryKind::Directory) continue;
      entry.own_apparent_bytes = less_or_zero(entry.own_apparent_bytes, child.apparent_bytes);
      entry.own_disk_bytes = less_or_zero(entry.own_disk_bytes, child.disk_bytes);
    }
  }
}

std::shared_ptr<FinishedTree> keep_finished_tree(const TallyNode& root,
                                                 const std::string& root_path) {
  return std::make_shared<FinishedTree>(FinishedTree::from_tallies(root, root_path));
}

std::size_t FinishedTree::memory_bytes() const noexcept {
  std::size_t bytes = entries_.capacity() * sizeof(TreeEntry) + names_.capacity();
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
  const TreeEntry& directory = entries_[index];
  const TreeEntry* children = entries_.data() + directory.first_child;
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
    return compare_names(name(children[a]), name(children[b])) < 0;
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

void FinishedTree::order_large_directories() {
  for (std::size_t index = 0; index < entries_.size(); ++index) {
    const TreeEntry& directory = entries_[index];
    if (directory.child_count < kLargeDirectory) continue;
    const TreeEntry* children = entries_.data() + directory.first_child;
    // Sorted on each name's first eight bytes as an integer (a name holds no NUL, so the zeros
    // that pad a short one order it first, as compare_names does), read in the children's own
    // order; only names that share those bytes are compared whole. A million names scattered in
    // the arena cost a sort of integers, not a million cache misses per pass.
    struct Keyed {
      std::uint64_t prefix;
      std::uint32_t position;
    };
    std::vector<Keyed> keyed(directory.child_count);
    for (std::uint32_t p = 0; p < keyed.size(); ++p) {
      const std::string_view child_name = name(children[p]);
      std::uint64_t prefix = 0;
      for (std::size_t b = 0; b < 8; ++b) {
        prefix <<= 8;
        if (b < child_name.size()) prefix |= static_cast<unsigned char>(child_name[b]);
      }
      keyed[p] = Keyed{prefix, p};
    }
    std::sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
      if (a.prefix != b.prefix) return a.prefix < b.prefix;
      return compare_names(name(children[a.position]), name(children[b.position])) < 0;
    });
    std::vector<std::uint32_t> positions(keyed.size());
    for (std::size_t r = 0; r < keyed.size(); ++r) positions[r] = keyed[r].position;
    keyed = std::vector<Keyed>();
    std::vector<std::uint32_t> ranks(positions.size());
    for (std::size_t r = 0; r < positions.size(); ++r)
      ranks[positions[r]] = static_cast<std::uint32_t>(r);
    name_orders_.emplace(index, NameOrder{std::move(positions), std::move(ranks)});
  }
}

}  // namespace dirtally::scan
