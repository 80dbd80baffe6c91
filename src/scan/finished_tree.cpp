#include "scan/finished_tree.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>

namespace dirtally::scan {
namespace {

std::uint64_t saturated(ByteTotal total) noexcept {
  constexpr auto kMost = std::numeric_limits<std::uint64_t>::max();
  return total > kMost ? kMost : static_cast<std::uint64_t>(total);
}

std::uint64_t less_or_zero(std::uint64_t from, std::uint64_t taken) noexcept {
  return from > taken ? from - taken : 0;
}

// Names compared as bytes (unsigned), as Buffer.compare orders them.
int compare_names(std::string_view a, std::string_view b) noexcept {
  const std::size_t common = std::min(a.size(), b.size());
  const int bytes = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);
  if (bytes != 0) return bytes;
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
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
    entry.apparent_bytes = saturated(node.totals.apparent_bytes);
    entry.disk_bytes = saturated(node.totals.disk_bytes);
    // A directory's own counts hold its other entries too (du -S); those are its children here.
    entry.own_apparent_bytes = saturated(node.own.apparent_bytes);
    entry.own_disk_bytes = saturated(node.own.disk_bytes);
    entry.identity = node.identity;
    entry.first_child = node.first_child;
    entry.child_count = node.child_count;
    node.name = std::string();
  }
  // Breadth-first, every child comes after its parent: one pass from the end sums the items.
  for (std::size_t i = tree.entries_.size(); i-- > 0;) {
    TreeEntry& entry = tree.entries_[i];
    entry.items = 1;
    for (std::size_t c = entry.first_child; c < entry.first_child + entry.child_count; ++c) {
      const TreeEntry& child = tree.entries_[c];
      entry.items += child.items;
      if (child.kind == EntryKind::Directory) continue;
      entry.own_apparent_bytes = less_or_zero(entry.own_apparent_bytes, child.apparent_bytes);
      entry.own_disk_bytes = less_or_zero(entry.own_disk_bytes, child.disk_bytes);
    }
  }
  nodes = std::vector<ScanResultNode>();
  return tree;
}

std::size_t FinishedTree::memory_bytes() const noexcept {
  std::size_t bytes = entries_.capacity() * sizeof(TreeEntry) + names_.capacity();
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
    // A scan hands its children over largest first already: a check is all that order costs.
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
  if (cached_.size() == kCachedOrders) cached_.erase(cached_.begin());
  cached_.push_back(CachedOrder{index, order, std::move(positions)});
  return cached_.back().positions;
}

}  // namespace dirtally::scan
