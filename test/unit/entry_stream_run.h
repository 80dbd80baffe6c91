#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gated_pool.h"
#include "scan/entry_stream.h"
#include "temporary_directory.h"
#include "timed_latch.h"

namespace dirtally::test {

// One record as a test compares it: everything but where its bytes lie in a batch.
struct StreamedEntry {
  std::string path;
  std::string name;
  scan::EntryKind kind = scan::EntryKind::File;
  std::uint32_t depth = 0;
  scan::EntryTotals totals;
  scan::EntryTotals own;
  scan::EntryTimes times;
  int error_number = 0;
  friend bool operator==(const StreamedEntry&, const StreamedEntry&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const StreamedEntry& entry) {
  return out << static_cast<int>(entry.kind) << ' ' << entry.path << " depth " << entry.depth
             << " apparent " << static_cast<std::uint64_t>(entry.totals.apparent_bytes) << " files "
             << entry.totals.files << " inodes " << entry.totals.inodes << " errno "
             << entry.error_number;
}

// What a consumer of a stream saw: the records in order, the batches it was handed and has not
// acknowledged yet, and the end. Shared with the stream's handler, which runs on pool threads.
class StreamConsumer {
 public:
  explicit StreamConsumer(bool acknowledges_at_once) : at_once_(acknowledges_at_once) {}

  void take(scan::EntryBatch batch) {
    const std::lock_guard<std::mutex> guard(mutex_);
    batch_bytes_.push_back(batch.paths.size() + batch.lines.size());
    if (at_once_) {
      append(batch);
      ++acknowledged_now_;
    } else {
      waiting_.push_back(std::move(batch));
      most_waiting_ = std::max(most_waiting_, waiting_.size());
    }
    changed_.notify_all();
  }
  void end(scan::EntryStreamEnd end) {
    const std::lock_guard<std::mutex> guard(mutex_);
    end_ = std::move(end);
    changed_.notify_all();
  }

  // For a consumer that does not acknowledge at once: waits for a batch (or the end) and takes
  // it; false at the end.
  bool take_one_batch() {
    std::unique_lock<std::mutex> guard(mutex_);
    const bool woke = changed_.wait_for(guard, kPatience,
                                        [this] { return !waiting_.empty() || end_.has_value(); });
    if (!woke || waiting_.empty()) return false;
    append(waiting_.front());
    waiting_.pop_front();
    return true;
  }
  // How many acknowledgements the handler owes the stream (a consumer that acknowledges at once).
  std::size_t owed_acknowledgements() {
    const std::lock_guard<std::mutex> guard(mutex_);
    return std::exchange(acknowledged_now_, 0);
  }
  bool wait_for_end() {
    std::unique_lock<std::mutex> guard(mutex_);
    return changed_.wait_for(guard, kPatience, [this] { return end_.has_value(); });
  }
  std::vector<StreamedEntry> entries() {
    const std::lock_guard<std::mutex> guard(mutex_);
    return entries_;
  }
  std::optional<scan::EntryStreamEnd> end_seen() {
    const std::lock_guard<std::mutex> guard(mutex_);
    return end_;
  }
  std::size_t most_waiting() {
    const std::lock_guard<std::mutex> guard(mutex_);
    return most_waiting_;
  }
  std::size_t waiting() {
    const std::lock_guard<std::mutex> guard(mutex_);
    return waiting_.size();
  }
  // The bytes of paths and lines of each batch handed over, in order.
  std::vector<std::size_t> batch_bytes() {
    const std::lock_guard<std::mutex> guard(mutex_);
    return batch_bytes_;
  }

 private:
  void append(const scan::EntryBatch& batch) {
    for (const scan::EntryRecord& record : batch.records) {
      entries_.push_back(StreamedEntry{
          std::string(batch.path_of(record)), std::string(batch.name_of(record)), record.kind,
          record.depth, record.totals, record.own, record.times, record.error_number});
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  const bool at_once_;
  std::vector<StreamedEntry> entries_;
  std::deque<scan::EntryBatch> waiting_;
  std::size_t most_waiting_ = 0;
  std::size_t acknowledged_now_ = 0;
  std::vector<std::size_t> batch_bytes_;
  std::optional<scan::EntryStreamEnd> end_;
};

// A stream whose consumer acknowledges each batch as it arrives (from the handler itself).
struct StreamRun {
  std::shared_ptr<StreamConsumer> consumer;
  std::shared_ptr<scan::EntryStream> stream;
};

inline StreamRun start_stream(const GatedPool& pool, scan::EntryStreamSettings settings,
                              bool acknowledges_at_once = true) {
  StreamRun run{std::make_shared<StreamConsumer>(acknowledges_at_once), nullptr};
  auto stream_slot = std::make_shared<std::weak_ptr<scan::EntryStream>>();
  run.stream = scan::EntryStream::create(
      std::move(settings), pool.spawner(),
      [consumer = run.consumer, stream_slot,
       at_once = acknowledges_at_once](scan::EntryBatch batch) {
        consumer->take(std::move(batch));
        if (!at_once) return;
        static_cast<void>(consumer->owed_acknowledgements());
        if (auto stream = stream_slot->lock()) stream->acknowledge_batch();
      },
      [consumer = run.consumer](scan::EntryStreamEnd end) { consumer->end(std::move(end)); });
  *stream_slot = run.stream;
  if (!run.stream->start()) throw std::runtime_error("the stream did not start");
  return run;
}

inline scan::EntryStreamSettings stream_settings(const std::string& root, std::size_t threads) {
  scan::EntryStreamSettings settings;
  settings.root = root;
  settings.threads = threads;
  return settings;
}

// The walk the stream must reproduce, written the plain way: recursion, full paths, each
// directory's names in the order readdir gives, a directory after its contents.
inline scan::EntryTotals reference_entries_below(const std::string& path, std::uint32_t depth,
                                                 const struct stat& status,
                                                 std::vector<StreamedEntry>& out) {
  const auto apparent = static_cast<ByteTotal>(status.st_size > 0 ? status.st_size : 0);
  scan::EntryTotals totals;
  totals.apparent_bytes = apparent;
  totals.disk_bytes = static_cast<ByteTotal>(status.st_blocks) * 512;
  totals.inodes = 1;
  if (S_ISREG(status.st_mode)) {
    totals.bytes = apparent;
    totals.files = 1;
  }
  scan::EntryKind kind = scan::EntryKind::File;
  if (S_ISDIR(status.st_mode)) kind = scan::EntryKind::Directory;
  if (S_ISLNK(status.st_mode)) kind = scan::EntryKind::Symlink;
  if (S_ISFIFO(status.st_mode)) kind = scan::EntryKind::Fifo;
  if (S_ISSOCK(status.st_mode)) kind = scan::EntryKind::Socket;
  scan::EntryTotals own = totals;
  if (S_ISDIR(status.st_mode)) {
    totals.directories = own.directories = 1;
    DIR* listing = opendir(path.c_str());
    check_call(listing != nullptr, "opendir " + path);
    while (const dirent* record = readdir(listing)) {
      const std::string_view name = record->d_name;
      if (name == "." || name == "..") continue;
      const std::string child = path + (path.back() == '/' ? "" : "/") + std::string(name);
      struct stat child_status;
      check_call(lstat(child.c_str(), &child_status) == 0, "lstat " + child);
      const scan::EntryTotals below = reference_entries_below(child, depth + 1, child_status, out);
      totals += below;
      if (!S_ISDIR(child_status.st_mode)) own += below;
    }
    closedir(listing);
  }
  const std::size_t slash = path.rfind('/');
  out.push_back(StreamedEntry{path, depth == 0 ? path : path.substr(slash + 1), kind, depth, totals,
                              own, scan::EntryTimes{}, 0});
  return totals;
}

inline std::vector<StreamedEntry> reference_entries(const std::string& root) {
  std::vector<StreamedEntry> out;
  struct stat status;
  check_call(stat(root.c_str(), &status) == 0, "stat " + root);
  reference_entries_below(root, 0, status, out);
  return out;
}

// The records without their times, which the reference does not gather.
inline std::vector<StreamedEntry> without_times(std::vector<StreamedEntry> entries) {
  for (StreamedEntry& entry : entries) entry.times = scan::EntryTimes{};
  return entries;
}

}  // namespace dirtally::test
