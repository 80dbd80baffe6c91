/*
 * Sums a tree of per-directory counters and flattens it into one array in which each node's
 * children lie side by side. flatten_tally_tree lists the directories breadth-first, adds each
 * one's sums to its parent from the back, then walks down again from the root, ranking the
 * children, cutting them to `top` and appending them. It reads the children without a lock, so no
 * task may still be changing the tree. The destructors and the atomic counters' add and load are
 * here too.
 */
#include "scan/tally_tree.h"

#include <unistd.h>

#include <algorithm>
#include <string_view>

namespace dirtally::scan {

// Takes the tree apart with a stack on the heap, since nested destructor calls would go as deep as
// the tree and could overflow the thread's stack. Each node loses its children before it is
// destroyed, so its own destructor finds nothing left to take.
TallyNode::~TallyNode() {
  std::vector<std::unique_ptr<TallyNode>> doomed;
  const auto take_children = [&doomed](TallyNode& node) {
    for (auto& child : node.children) doomed.push_back(std::move(child));
    node.children.clear();
    for (auto& batch : node.batches) {
      for (auto& child : batch->children) doomed.push_back(std::move(child));
      batch->children.clear();
    }
  };
  take_children(*this);
  while (!doomed.empty()) {
    std::unique_ptr<TallyNode> node = std::move(doomed.back());
    doomed.pop_back();
    take_children(*node);
  }
}

Anchor::~Anchor() {
  // Closed before the count drops, so the count does not fall while this descriptor is still open.
  close(fd);
  count.fetch_sub(1, std::memory_order_relaxed);
}

void AtomicTotals::add(const ScanTotals& more) noexcept {
  // Zero fields are skipped to save an atomic write that would change nothing.
  if (more.bytes != 0) bytes.add(more.bytes);
  if (more.apparent_bytes != 0) apparent_bytes.add(more.apparent_bytes);
  if (more.disk_bytes != 0) disk_bytes.add(more.disk_bytes);
  if (more.files != 0) files.fetch_add(more.files, std::memory_order_relaxed);
  if (more.directories != 0) directories.fetch_add(more.directories, std::memory_order_relaxed);
  if (more.inodes != 0) inodes.fetch_add(more.inodes, std::memory_order_relaxed);
}

// Each field is loaded on its own, so a load during concurrent adds may mix values of different
// moments.
ScanTotals AtomicTotals::load() const noexcept {
  ScanTotals totals;
  totals.bytes = bytes.load();
  totals.apparent_bytes = apparent_bytes.load();
  totals.disk_bytes = disk_bytes.load();
  totals.files = files.load(std::memory_order_relaxed);
  totals.directories = directories.load(std::memory_order_relaxed);
  totals.inodes = inodes.load(std::memory_order_relaxed);
  return totals;
}

namespace {

ScanTimes own_times(const TallyNode& node) {
  return ScanTimes{node.modified.value.load(std::memory_order_relaxed),
                   node.accessed.value.load(std::memory_order_relaxed),
                   node.changed.value.load(std::memory_order_relaxed)};
}

// A child of a node in the making: a subdirectory's node (an index in `order`) or a kept entry.
struct Candidate {
  // Just one of `node` and `entry` is set, and `entry` is the one tested; `order_index` has a
  // meaning only with `node`.
  const TallyNode* node = nullptr;
  std::size_t order_index = 0;
  const KeptEntry* entry = nullptr;
};

}  // namespace

std::vector<ScanResultNode> flatten_tally_tree(const TallyNode& root, SortOrder sort_order,
                                               std::size_t top) {
  // Breadth-first: the children of order[i] are the contiguous range first[i], count[i].
  std::vector<const TallyNode*> order{&root};
  std::vector<std::size_t> parent{0};
  std::vector<std::size_t> first{0};
  for (std::size_t i = 0; i < order.size(); ++i) {
    // For a root with children A and B, and C below A, `order` is root, A, B, C; `first` becomes
    // 1, 3, 4, 4 and `parent` is 0, 0, 0, 1.
    first[i] = order.size();
    for (const auto& child : order[i]->children) {
      order.push_back(child.get());
      parent.push_back(i);
      first.push_back(0);
    }
  }
  std::vector<ScanTotals> sums(order.size());
  std::vector<ScanTimes> times(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    sums[i] = order[i]->totals.load();
    times[i] = own_times(*order[i]);
  }
  // Children stand after their parents, so going backwards each sum is complete before it is
  // passed up. With C 5, A 2, B 1 and the root 0, A becomes 7 and the root 8. Index 0 is left out
  // because the root is its own parent and would be added to itself.
  for (std::size_t i = order.size(); i-- > 1;) {
    add_totals(sums[parent[i]], sums[i]);
    add_newest(times[parent[i]], times[i]);
  }

  const auto ranked = [&](const Candidate& c) {
    if (c.entry != nullptr) return RankedChild{&c.entry->totals, c.entry->name, c.entry->ordinal};
    return RankedChild{&sums[c.order_index], c.node->name, c.node->ordinal};
  };
  const auto place = [](const Candidate& c) {
    return c.entry != nullptr ? c.entry->ordinal : c.node->ordinal;
  };

  std::vector<ScanResultNode> nodes;
  nodes.reserve(order.size());
  // Pairs of (index in `order`, index in `nodes`), visited breadth-first again in ranked order.
  std::vector<std::pair<std::size_t, std::size_t>> visit{{0, 0}};
  ScanResultNode top_node;
  top_node.kind = root.kind;
  top_node.totals = sums[0];
  top_node.own = root.own.load();
  top_node.times = times[0];
  top_node.has_children = root.has_children;
  top_node.identity = root.identity;
  nodes.push_back(std::move(top_node));
  std::vector<Candidate> candidates;
  for (std::size_t v = 0; v < visit.size(); ++v) {
    const auto [source, target] = visit[v];
    const TallyNode& node = *order[source];
    candidates.clear();
    // The first pass appended the children in this same order, so child `c` is at first[source] +
    // c.
    for (std::size_t c = 0; c < node.children.size(); ++c)
      candidates.push_back(Candidate{node.children[c].get(), first[source] + c, nullptr});
    if (node.entries) {
      for (const KeptEntry& entry : node.entries->kept())
        candidates.push_back(Candidate{nullptr, 0, &entry});
    }
    std::sort(candidates.begin(), candidates.end(), [&](const Candidate& a, const Candidate& b) {
      return ranks_before(sort_order, ranked(a), ranked(b));
    });
    ScanRest rest;
    // Entries dropped earlier and children cut below end up in one remainder.
    if (node.entries) rest = node.entries->dropped();
    // With `top` 2 and five candidates, three go into the remainder with their whole subtree's
    // totals. They are never queued in `visit`, so nothing below them is output either.
    if (candidates.size() > top) {
      for (std::size_t c = top; c < candidates.size(); ++c) {
        rest.count += 1;
        add_totals(rest.totals, *ranked(candidates[c]).totals);
      }
      candidates.resize(top);
    }
    // The first sort decided which children stay; this one only puts them back in listing order,
    // so it must follow the cut.
    if (sort_order == SortOrder::Listing) {
      std::sort(candidates.begin(), candidates.end(),
                [&](const Candidate& a, const Candidate& b) { return place(a) < place(b); });
    }
    nodes[target].has_rest = rest.count != 0;
    nodes[target].rest = rest;
    // Nothing else is appended until this node's children are done, which keeps their range
    // contiguous. `nodes` is indexed afresh each time because appending may move it.
    nodes[target].first_child = nodes.size();
    nodes[target].child_count = candidates.size();
    for (const Candidate& c : candidates) {
      ScanResultNode child;
      if (c.entry != nullptr) {
        child.name = c.entry->name;
        child.kind = c.entry->kind;
        child.totals = c.entry->totals;
        child.own = c.entry->totals;
        child.times = c.entry->times;
        child.identity = c.entry->identity;
      } else {
        // Queued before the push_back below, while nodes.size() is still the index this child will
        // get. Kept entries are leaves and are not queued.
        visit.emplace_back(c.order_index, nodes.size());
        child.name = c.node->name;
        child.totals = sums[c.order_index];
        child.own = c.node->own.load();
        child.times = times[c.order_index];
        child.has_children = c.node->has_children;
        child.identity = c.node->identity;
      }
      nodes.push_back(std::move(child));
    }
  }
  return nodes;
}

}  // namespace dirtally::scan
