#include "scan/record_tree.h"

#include <cerrno>
#include <string_view>
#include <utility>

#include "scan/child_ranking.h"

namespace dirtally::scan {
namespace {

ScanTotals scan_totals_of(const EntryTotals& totals) noexcept {
  ScanTotals converted;
  converted.bytes = totals.bytes;
  converted.apparent_bytes = totals.apparent_bytes;
  converted.disk_bytes = totals.disk_bytes;
  converted.files = totals.files;
  converted.directories = totals.directories;
  converted.inodes = totals.inodes;
  return converted;
}

ScanTimes scan_times_of(const EntryTimes& times) noexcept {
  return ScanTimes{times.mtime_ns, times.atime_ns, times.ctime_ns};
}

// Exact: `part` is a sum of some of what `whole` sums.
void subtract_totals(ScanTotals& whole, const ScanTotals& part) noexcept {
  whole.bytes -= part.bytes;
  whole.apparent_bytes -= part.apparent_bytes;
  whole.disk_bytes -= part.disk_bytes;
  whole.files -= part.files;
  whole.directories -= part.directories;
  whole.inodes -= part.inodes;
}

}  // namespace

RecordTree::RecordTree(const ScanSettings& settings)
    : depth_(settings.depth),
      all_entries_(settings.all_entries),
      top_(settings.top),
      sort_by_(settings.sort_by),
      root_path_(settings.root),
      stream_depth_(settings.all_entries ? settings.depth : SIZE_MAX) {}

RecordTree::Waiting& RecordTree::waiting_at(std::size_t depth) {
  if (waiting_.size() <= depth) waiting_.resize(depth + 1);
  return waiting_[depth];
}

std::uint64_t RecordTree::take_unopened_below(std::size_t depth) noexcept {
  std::uint64_t count = 0;
  while (unopened_.size() > depth + 1) {
    count += unopened_.back();
    unopened_.pop_back();
  }
  return count;
}

ScanTotals RecordTree::take(const EntryBatch& batch) {
  ScanTotals progress;
  for (const EntryRecord& record : batch.records) take_record(batch, record, progress);
  return progress;
}

void RecordTree::take_record(const EntryBatch& batch, const EntryRecord& record,
                             ScanTotals& progress) {
  const std::uint64_t ordinal = next_ordinal_++;
  if (record.kind == EntryKind::Error) {
    // A directory that is its own ancestor (a bind mount of one above it) is left out silently,
    // as a scan always leaves it; the stream tells of it as ELOOP from opendir.
    if (record.error_number == ELOOP && std::string_view(record.syscall) == "opendir") return;
    errors_.push_back(
        ScanFailure{record.error_number, record.syscall, std::string(batch.path_of(record))});
    // A directory that could not be opened has its record right after this one, unless it lies
    // deeper than the stream gives records.
    if (std::string_view(record.syscall) == "opendir" && batch.name_of(record).empty()) {
      if (record.depth <= stream_depth_) {
        unopened_next_ = true;
      } else {
        if (unopened_.size() <= record.depth) unopened_.resize(record.depth + 1);
        unopened_[record.depth] += 1;
      }
    }
    return;
  }
  ScanTotals totals = scan_totals_of(record.totals);
  ScanTotals own = scan_totals_of(record.own);
  const std::size_t depth = record.depth;
  const bool directory = record.kind == EntryKind::Directory;
  if (directory) {
    // A directory that could not be opened counts as itself, not as a directory walked, in its
    // own counts and in those of every directory above it.
    const bool unopened_itself = std::exchange(unopened_next_, false);
    if (unopened_itself) own.directories = 0;
    const std::uint64_t unopened = take_unopened_below(depth) + (unopened_itself ? 1 : 0);
    if (unopened != 0) {
      totals.directories -= unopened;
      if (unopened_.size() <= depth) unopened_.resize(depth + 1);
      unopened_[depth] += unopened;
    }
  }
  // Every record below the stream's depth is a directory's; its own counts are counted nowhere
  // else. At that depth a directory's record is the only one for all below it.
  if (directory) add_totals(progress, depth < stream_depth_ ? own : totals);
  // A node's own counts hold no directory (du -S has none to count).
  own.directories = 0;
  if (depth > depth_) return;
  const ScanTimes times = scan_times_of(record.times);
  if (!directory && depth > 0) {
    if (!all_entries_) return;
    Waiting& siblings = waiting_at(depth);
    if (!siblings.entries) siblings.entries = std::make_unique<KeptEntries>(top_, sort_by_);
    siblings.entries->add(KeptEntry{std::string(batch.name_of(record)), record.kind, totals, times,
                                    ordinal, DevIno{}});
    return;
  }
  auto node = std::make_unique<TallyNode>(
      depth == 0 ? std::string() : std::string(batch.name_of(record)), depth < depth_, ordinal);
  node->kind = record.kind;
  ScanTotals not_below = totals;
  if (depth < depth_ && depth + 1 < waiting_.size()) {
    Waiting& children = waiting_[depth + 1];
    for (const ScanTotals& child : children.directory_totals) subtract_totals(not_below, child);
    node->children = std::move(children.directories);
    node->entries = std::move(children.entries);
    children = Waiting{};
  }
  if (all_entries_ && depth < depth_ && directory && !node->entries)
    node->entries = std::make_unique<KeptEntries>(top_, sort_by_);
  node->totals.add(not_below);
  node->own.add(own);
  node->modified.raise(times.modified);
  node->accessed.raise(times.accessed);
  node->changed.raise(times.changed);
  if (depth == 0) {
    root_ = std::move(node);
    return;
  }
  Waiting& siblings = waiting_at(depth);
  siblings.directory_totals.push_back(totals);
  siblings.directories.push_back(std::move(node));
}

ScanReport RecordTree::report(bool already_seen, EntryKind root_kind) {
  ScanReport report;
  report.root_path = root_path_;
  report.already_seen = already_seen;
  if (!root_) {
    // Nothing was walked: the root was met before (or excluded, which the caller tells).
    root_ = std::make_unique<TallyNode>(std::string(), depth_ > 0);
    root_->kind = root_kind;
  }
  report.nodes = flatten_tally_tree(*root_, sort_by_, top_);
  report.errors = std::move(errors_);
  return report;
}

}  // namespace dirtally::scan
