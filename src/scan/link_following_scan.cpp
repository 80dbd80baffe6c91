#include "scan/link_following_scan.h"

#include <sys/stat.h>

#include <cerrno>
#include <new>
#include <type_traits>
#include <utility>
#include <variant>

#include "scan/record_tree.h"

namespace dirtally::scan {
namespace {

EntryStreamSettings stream_settings_for(const ScanSettings& settings, std::size_t depth) {
  EntryStreamSettings stream;
  stream.root = settings.root;
  stream.threads = settings.threads;
  stream.report_errors = settings.report_errors;
  // Following links, a scan counts every inode once, whatever it is asked of files of several
  // names, and so walks each directory once.
  stream.hard_links_once = true;
  stream.one_file_system = settings.one_file_system;
  stream.directories_only = !settings.all_entries;
  stream.follow_links = true;
  stream.exclude = settings.exclude;
  stream.depth = depth;
  stream.seen = settings.seen;
  return stream;
}

EntryKind root_kind_of(const std::string& root) noexcept {
  struct stat status;
  return stat(root.c_str(), &status) == 0 ? kind_of(status.st_mode) : EntryKind::Directory;
}

// The tree the batches build, touched by the stream's handler and then its completion, which the
// stream never runs two at once; and whether building it ran out of memory, which the stream's
// tasks also read, to stop.
struct TreeInMaking {
  explicit TreeInMaking(const ScanSettings& settings) : tree(settings) {}
  RecordTree tree;
  std::atomic<bool> out_of_memory{false};
};

}  // namespace

LinkFollowingScan::LinkFollowingScan(const ScanSettings& settings, Spawner spawner,
                                     Completion completion, AbandonCheck abandoned)
    : progress_(std::make_shared<AtomicTotals>()) {
  auto making = std::make_shared<TreeInMaking>(settings);
  // The handler reaches the stream to acknowledge a batch; a weak link, as the stream owns it.
  auto stream_slot = std::make_shared<std::weak_ptr<EntryStream>>();
  EntryStream::BatchHandler handler = [making, stream_slot,
                                       progress = progress_](const EntryBatch& batch) {
    if (!making->out_of_memory.load(std::memory_order_relaxed)) {
      try {
        progress->add(making->tree.take(batch));
      } catch (...) {
        // The stream stops at its next slice (the abandon check below); the completion then
        // tells of the memory.
        making->out_of_memory.store(true, std::memory_order_relaxed);
      }
    }
    if (const std::shared_ptr<EntryStream> stream = stream_slot->lock())
      stream->acknowledge_batch();
  };
  EntryStream::Completion ended = [making, root = settings.root,
                                   excluded_possible = !settings.exclude.empty(),
                                   completion = std::move(completion)](EntryStreamEnd end) mutable {
    ScanOutcome outcome = ScanCancelled{};
    try {
      if (making->out_of_memory.load(std::memory_order_relaxed)) {
        outcome = ScanFailure{ENOMEM, "scandir", std::string()};
      } else if (const auto* failure = std::get_if<ScanFailure>(&end)) {
        outcome = *failure;
      } else if (const auto* completed = std::get_if<EntryStreamCompleted>(&end)) {
        RecordTree& tree = making->tree;
        // A stream that completes with no record of its root left it out by a pattern.
        const bool excluded = !completed->already_seen && !tree.complete() && excluded_possible;
        ScanReport report =
            tree.report(completed->already_seen,
                        completed->already_seen ? root_kind_of(root) : EntryKind::Directory);
        report.excluded = excluded;
        outcome = std::move(report);
      }
    } catch (...) {
      outcome = ScanFailure{ENOMEM, "scandir", std::string()};
    }
    if (completion) completion(std::move(outcome));
  };
  const std::size_t depth = making->tree.stream_depth();
  stream_ = EntryStream::create(
      stream_settings_for(settings, depth), std::move(spawner), std::move(handler),
      std::move(ended), [making, abandoned = std::move(abandoned)] {
        return making->out_of_memory.load(std::memory_order_relaxed) || (abandoned && abandoned());
      });
  *stream_slot = stream_;
}

bool LinkFollowingScan::start() { return stream_->start(); }

void LinkFollowingScan::cancel() noexcept { stream_->cancel(); }

}  // namespace dirtally::scan
