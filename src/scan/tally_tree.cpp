#include "scan/tally_tree.h"

#include <unistd.h>

#include <algorithm>
#include <string_view>

namespace dirtally::scan {

TallyNode::~TallyNode() {
  std::vector<std::unique_ptr<TallyNode>> doomed = std::move(children);
  while (!doomed.empty()) {
    std::unique_ptr<TallyNode> node = std::move(doomed.back());
    doomed.pop_back();
    for (auto& child : node->children) doomed.push_back(std::move(child));
    node->children.clear();
  }
}

Anchor::~Anchor() {
  close(fd);
  count.fetch_sub(1, std::memory_order_relaxed);
}

namespace {

ScanTotals own_totals(const TallyNode& node) {
  ScanTotals totals;
  totals.bytes = node.bytes.load();
  totals.apparent_bytes = node.apparent_bytes.load();
  totals.disk_bytes = node.disk_bytes.load();
  totals.files = node.files.load(std::memory_order_relaxed);
  totals.directories = node.directories.load(std::memory_order_relaxed);
  return totals;
}

void add_totals(ScanTotals& into, const ScanTotals& more) {
  into.bytes += more.bytes;
  into.apparent_bytes += more.apparent_bytes;
  into.disk_bytes += more.disk_bytes;
  into.files += more.files;
  into.directories += more.directories;
}

}  // namespace

std::vector<ScanResultNode> flatten_tally_tree(const TallyNode& root) {
  // Breadth-first: the children of order[i] are the contiguous range first[i], count[i].
  std::vector<const TallyNode*> order{&root};
  std::vector<std::size_t> parent{0};
  std::vector<std::size_t> first{0};
  for (std::size_t i = 0; i < order.size(); ++i) {
    first[i] = order.size();
    for (const auto& child : order[i]->children) {
      order.push_back(child.get());
      parent.push_back(i);
      first.push_back(0);
    }
  }
  std::vector<ScanTotals> sums(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) sums[i] = own_totals(*order[i]);
  for (std::size_t i = order.size(); i-- > 1;) add_totals(sums[parent[i]], sums[i]);

  std::vector<ScanResultNode> nodes;
  nodes.reserve(order.size());
  // Pairs of (index in `order`, index in `nodes`), visited breadth-first again in sorted order.
  std::vector<std::pair<std::size_t, std::size_t>> visit{{0, 0}};
  nodes.push_back(ScanResultNode{std::string(), sums[0], 0, 0, root.has_children});
  std::vector<std::size_t> sorted;
  for (std::size_t v = 0; v < visit.size(); ++v) {
    const auto [source, target] = visit[v];
    const TallyNode& node = *order[source];
    sorted.clear();
    for (std::size_t c = 0; c < node.children.size(); ++c) sorted.push_back(first[source] + c);
    std::sort(sorted.begin(), sorted.end(), [&](std::size_t a, std::size_t b) {
      if (sums[a].bytes != sums[b].bytes) return sums[a].bytes > sums[b].bytes;
      return std::string_view(order[a]->name) < std::string_view(order[b]->name);
    });
    nodes[target].first_child = nodes.size();
    nodes[target].child_count = sorted.size();
    for (std::size_t index : sorted) {
      visit.emplace_back(index, nodes.size());
      nodes.push_back(ScanResultNode{order[index]->name, sums[index], 0, 0, order[index]->has_children});
    }
  }
  return nodes;
}

}  // namespace dirtally::scan
