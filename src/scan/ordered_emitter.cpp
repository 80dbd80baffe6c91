/*
 * Turns listed units into records by a depth-first walk over a stack of frames, one per open
 * directory, so that a directory's record follows everything below it and its totals then join its
 * parent's. `run` advances the walk until a unit is not yet listed, the batch is full, or the walk
 * ends or fails; the place reached lives in the members, so the next call goes on from there. A
 * walk of a directory needs `start_with_directory` before the first `run`, and a full batch must
 * be taken with `take_batch` before `run` can advance.
 */
#include "scan/ordered_emitter.h"

#include <cerrno>
#include <utility>

namespace dirtally::scan {
namespace {

// `bytes` and `files` count only entries of kind File; a directory's own size appears in the
// apparent and disk sums alone.
EntryTotals totals_of(const ListedEntry& entry) noexcept {
  EntryTotals totals;
  totals.apparent_bytes = entry.apparent_bytes;
  totals.disk_bytes = entry.disk_bytes;
  totals.inodes = 1;
  if (entry.kind == EntryKind::File) {
    totals.bytes = entry.apparent_bytes;
    totals.files = 1;
  } else if (entry.kind == EntryKind::Directory) {
    totals.directories = 1;
  }
  return totals;
}

// The root's path as the prefix of its entries' paths: du writes `d/a` for `d//`.
std::string prefix_of(const std::string& root) {
  // One character is always left, so `//` becomes `/` and not an empty prefix.
  std::string prefix = root;
  while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
  return prefix;
}

}  // namespace

OrderedEmitter::OrderedEmitter(const EntryStreamSettings& settings,
                               std::shared_ptr<ConcurrentDevInoSet> links,
                               std::size_t batch_records)
    : settings_(settings), links_(std::move(links)), batch_records_(batch_records) {}

OrderedEmitter::~OrderedEmitter() = default;

void OrderedEmitter::start_with_directory(const ListedEntry& root) { root_ = root; }

// The record waits in `batch_` for `take_batch`; with `done_` set, `run` returns Done without
// asking for a unit.
void OrderedEmitter::emit_single(const ListedEntry& root) {
  const EntryTotals totals = totals_of(root);
  add_record(root.kind, std::string_view(), settings_.root, 0, totals, totals, root.times);
  done_ = true;
}

EntryBatch OrderedEmitter::take_batch() {
  EntryBatch batch = std::move(batch_);
  batch_ = EntryBatch{};
  // Without this reset `run` would report the new, empty batch as full again.
  batch_entries_ = 0;
  if (settings_.du_lines) {
    batch_.lines.reserve(batch.lines.size());
  } else {
    batch_.records.reserve(batch_records_);
  }
  return batch;
}

void OrderedEmitter::add_record(EntryKind kind, std::string_view directory, std::string_view name,
                                std::uint32_t depth, const EntryTotals& totals,
                                const EntryTotals& own, const EntryTimes& times) {
  // Counted even if neither a line nor a record comes of it, so a batch also bounds the entries
  // gone through.
  ++batch_entries_;
  if (settings_.du_lines) {
    const DuLineForm& form = *settings_.du_lines;
    if (form.may_write(kind, depth)) {
      line_path_.assign(directory);
      if (!directory.empty() && directory.back() != '/' && !name.empty()) line_path_.push_back('/');
      line_path_.append(name);
      form.append_line(batch_.lines, kind, depth, totals, own, times, line_path_);
    }
    if (!form.keeps_record(kind, depth)) return;
  }
  EntryRecord record;
  // The bytes of line text that come before this record, including a line just appended for the
  // same entry.
  record.lines_before = static_cast<std::uint32_t>(batch_.lines.size());
  record.kind = kind;
  record.depth = depth;
  record.path_offset = static_cast<std::uint32_t>(batch_.paths.size());
  batch_.paths.append(directory);
  if (!directory.empty() && directory.back() != '/' && !name.empty()) batch_.paths.push_back('/');
  // Relative to the record's own path: directory `/a` and name `b` stored at offset 10 give
  // path_offset 10, name_offset 3 and path_length 4.
  record.name_offset = static_cast<std::uint32_t>(batch_.paths.size() - record.path_offset);
  batch_.paths.append(name);
  record.path_length = static_cast<std::uint32_t>(batch_.paths.size() - record.path_offset);
  if (directory.empty()) record.name_offset = 0;
  record.totals = totals;
  record.own = own;
  record.times = times;
  batch_.records.push_back(record);
}

// Returns false if the failure ends the walk: it is then stored, and every later `run` returns
// Failed. Otherwise the failure becomes a record with zero totals and the walk goes on.
bool OrderedEmitter::tell_failure(int error_number, const char* syscall, std::string_view directory,
                                  std::string_view name, std::uint32_t depth) {
  if (!settings_.report_errors) {
    std::string path(directory);
    if (!name.empty()) {
      if (!path.empty() && path.back() != '/') path.push_back('/');
      path.append(name);
    }
    failure_ = ScanFailure{error_number, syscall, std::move(path)};
    return false;
  }
  add_record(EntryKind::Error, directory, name, depth, EntryTotals{}, EntryTotals{}, EntryTimes{});
  // Relies on `add_record` having kept the record: with `du_lines` set, `keeps_record` must accept
  // an Error at this depth.
  EntryRecord& record = batch_.records.back();
  record.error_number = error_number;
  record.syscall = syscall;
  return true;
}

void OrderedEmitter::push_frame(ListingUnit* unit, const ListedEntry& directory,
                                std::uint32_t depth) {
  Frame frame;
  frame.chunk.reset(unit);
  frame.depth = depth;
  frame.totals = totals_of(directory);
  // From here the two sums part: files go into both, subdirectories into `totals` only, so `own`
  // is the directory without its subdirectories.
  frame.own = frame.totals;
  frame.times = directory.times;
  if (frames_.empty()) {
    path_ = prefix_of(settings_.root);
  } else {
    if (!path_.empty() && path_.back() != '/') path_.push_back('/');
    // The name is read from the parent's current chunk, so the parent must still hold the chunk
    // that listed this directory.
    path_.append(std::string_view(frames_.back().chunk->names)
                     .substr(directory.name_offset, directory.name_length));
  }
  frame.path_length = path_.size();
  frames_.push_back(std::move(frame));
}

void OrderedEmitter::examine_entry(Frame& frame, const ListedEntry& entry) {
  // Following links, a file met through a link may be one met by its name, whatever its count.
  if (entry.several_names || settings_.follow_links) {
    // The insert comes before the setting is tested, so an identity is recorded even when repeated
    // names are counted.
    if (links_ && !links_->insert(entry.identity) && settings_.hard_links_once) return;
  } else if (settings_.seen && settings_.seen->contains(entry.identity)) {
    // A file of one name is in the set only as the root of an earlier walk, as du's second FILE.
    return;
  }
  const EntryTotals totals = totals_of(entry);
  frame.totals += totals;
  frame.own += totals;
  frame.times.take_newest(entry.times);
  const std::uint32_t depth = frame.depth + 1;
  // The entry is already summed: with a depth limit of 1, a file at depth 2 gets no record but
  // still adds to its directory.
  if (settings_.directories_only || depth > settings_.depth) return;
  add_record(entry.kind, path_,
             std::string_view(frame.chunk->names).substr(entry.name_offset, entry.name_length),
             depth, totals, totals, entry.times);
}

OrderedEmitter::Step OrderedEmitter::run(UnitSource& source) {
  for (;;) {
    // Failure and end are tested before the batch's size, so Failed or Done may leave records in
    // `batch_`.
    if (failure_) return Step::Failed;
    if (done_) return Step::Done;
    // Tested between entries, so the last one may take a batch past kBatchBytes. `batch_records_`
    // must be at least 1, or an empty batch would count as full.
    if (batch_entries_ >= batch_records_ ||
        (batch_entries_ != 0 && batch_.paths.size() + batch_.lines.size() >= kBatchBytes)) {
      return Step::BatchFull;
    }
    if (frames_.empty()) {
      ListingUnit* unit = source.take_first_if_listed();
      if (unit == nullptr) return Step::NeedsListing;
      push_frame(unit, *root_, 0);
      continue;
    }
    Frame& frame = frames_.back();
    const std::string_view names = frame.chunk->names;
    // The flag keeps the error from being told on each pass. Such a unit has no entries, so the
    // directory then ends normally, with its own size counted.
    if (frame.chunk->open_error != 0 && !frame.open_error_told) {
      frame.open_error_told = true;
      if (!tell_failure(frame.chunk->open_error, "opendir", path_, std::string_view(),
                        frame.depth)) {
        return Step::Failed;
      }
      continue;
    }
    if (frame.index < frame.chunk->entries.size()) {
      const ListedEntry& entry = frame.chunk->entries[frame.index];
      const std::string_view name = names.substr(entry.name_offset, entry.name_length);
      if (entry.kind == EntryKind::Directory && entry.unit != nullptr) {
        ListingUnit* unit = source.take_first_if_listed();
        // The index has not moved yet, so the next call meets this same entry again.
        if (unit == nullptr) return Step::NeedsListing;
        ++frame.index;
        // Already met: through the seen set, or (following links, every inode once) by another
        // way here. Counting every name (du -l -L), a directory reached again is walked again;
        // only one that is its own ancestor is not, which its lister found.
        const bool dedupe = settings_.follow_links && settings_.hard_links_once;
        // `seen` takes precedence over `links_`, which must be set when links are followed, inodes
        // count once and there is no `seen`.
        const bool met = settings_.seen ? !settings_.seen->insert(entry.identity)
                         : dedupe       ? !links_->insert(entry.identity)
                                        : false;
        if (met) {
          // Units found below the skipped directory may already be queued, and the next take must
          // not get one of them. The unit is deleted afterwards because the node is reached
          // through it.
          source.drop_leading(unit->node.get());
          delete unit;
          continue;
        }
        const std::size_t depth = frame.depth + 1;
        push_frame(unit, entry, static_cast<std::uint32_t>(depth));
        continue;
      }
      ++frame.index;
      if (entry.kind == EntryKind::Error) {
        // A failed read of the listing concerns the directory itself, so it is told with the
        // directory's path and depth; other failures belong to the name, one level deeper.
        const bool told =
            entry.syscall == std::string_view("scandir")
                ? tell_failure(entry.error_number, entry.syscall, path_, std::string_view(),
                               frame.depth)
                : tell_failure(entry.error_number, entry.syscall, path_, name, frame.depth + 1);
        if (!told) return Step::Failed;
        continue;
      }
      if (entry.own_ancestor) {
        // A directory that is its own ancestor (a bind mount of one above it) is neither entered
        // nor counted, as du does; it ends no walk, and only a walk that reports its failures
        // tells of it.
        if (settings_.report_errors) {
          static_cast<void>(tell_failure(ELOOP, "opendir", path_, name, frame.depth + 1));
        }
        continue;
      }
      examine_entry(frame, entry);
      continue;
    }
    if (frame.chunk->continuation != nullptr) {
      ListingUnit* unit = source.take_first_if_listed();
      if (unit == nullptr) return Step::NeedsListing;
      // Frees the finished chunk, and `names` with it; the frame's sums, times and path carry over
      // to the next piece of the same directory.
      frame.chunk.reset(unit);
      frame.index = 0;
      continue;
    }
    // The directory is done: its record, after everything below it.
    Frame finished = std::move(frame);
    frames_.pop_back();
    if (finished.depth <= settings_.depth) {
      if (frames_.empty()) {
        // The root is written as it was given, `d//` say, while its entries' paths start from the
        // shortened prefix.
        add_record(EntryKind::Directory, std::string_view(), settings_.root, 0, finished.totals,
                   finished.own, finished.times);
      } else {
        const std::string_view directory(path_);
        const std::size_t parent_length = frames_.back().path_length;
        // Skips the separator if there is one: in `d/a` the parent's length is 1 and the name
        // starts at 2; in `/usr` the root's slash is part of the parent, so it starts at 1.
        const std::size_t name_start =
            parent_length + (path_[parent_length] == '/' && parent_length != 0 ? 1 : 0);
        add_record(EntryKind::Directory, directory.substr(0, parent_length),
                   directory.substr(name_start), finished.depth, finished.totals, finished.own,
                   finished.times);
      }
    }
    if (frames_.empty()) {
      done_ = true;
      return Step::Done;
    }
    // Only now may the path be cut back, as the record's directory and name were views into it.
    path_.resize(frames_.back().path_length);
    // Done whatever the depth limit, so directories too deep for a record still count in those
    // above.
    frames_.back().totals += finished.totals;
    frames_.back().times.take_newest(finished.times);
  }
}

}  // namespace dirtally::scan
