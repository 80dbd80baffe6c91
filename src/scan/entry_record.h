#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/byte_total.h"
#include "scan/entry_kind.h"

namespace dirtally::scan {

// The counts of an entry and, for a directory, of everything below it.
struct EntryTotals {
  ByteTotal bytes = 0;           // st_size of regular files
  ByteTotal apparent_bytes = 0;  // st_size of every entry
  ByteTotal disk_bytes = 0;      // st_blocks * 512 of every entry
  std::uint64_t files = 0;
  std::uint64_t directories = 0;
  std::uint64_t inodes = 0;

  EntryTotals& operator+=(const EntryTotals& other) noexcept {
    bytes += other.bytes;
    apparent_bytes += other.apparent_bytes;
    disk_bytes += other.disk_bytes;
    files += other.files;
    directories += other.directories;
    inodes += other.inodes;
    return *this;
  }
  friend bool operator==(const EntryTotals&, const EntryTotals&) = default;
};

// The newest times (nanoseconds since the epoch) of an entry and everything counted below it.
struct EntryTimes {
  std::int64_t mtime_ns = INT64_MIN;
  std::int64_t atime_ns = INT64_MIN;
  std::int64_t ctime_ns = INT64_MIN;

  void take_newest(const EntryTimes& other) noexcept {
    if (other.mtime_ns > mtime_ns) mtime_ns = other.mtime_ns;
    if (other.atime_ns > atime_ns) atime_ns = other.atime_ns;
    if (other.ctime_ns > ctime_ns) ctime_ns = other.ctime_ns;
  }
  friend bool operator==(const EntryTimes&, const EntryTimes&) = default;
};

// One record of the stream. Its path is batch.paths[path_offset, path_offset + path_length), raw
// bytes; its name is the part of the path from name_offset on (the whole path for the root).
struct EntryRecord {
  EntryKind kind = EntryKind::File;
  std::uint32_t depth = 0;
  std::uint32_t path_offset = 0;
  std::uint32_t path_length = 0;
  std::uint32_t name_offset = 0;  // relative to path_offset
  EntryTotals totals;
  EntryTotals own;  // a directory without its subdirectories, as du -S counts
  EntryTimes times;
  // With du's lines written by the stream: the length the batch's lines had when this record came,
  // so that what was written before it is told apart from what came after.
  std::uint32_t lines_before = 0;
  int error_number = 0;           // Error records only
  const char* syscall = nullptr;  // Error records only: 'opendir', 'scandir', 'lstat', 'stat'
};

// Records in the stream's order, their paths packed into one buffer; with du's lines written by
// the stream, the lines, and only the records still needed beside them. Plain data: made by the
// task that holds the stream's emitter role, then owned by whoever it is handed to.
struct EntryBatch {
  std::string paths;
  std::string lines;
  std::vector<EntryRecord> records;

  [[nodiscard]] std::string_view path_of(const EntryRecord& record) const noexcept {
    return std::string_view(paths).substr(record.path_offset, record.path_length);
  }
  [[nodiscard]] std::string_view name_of(const EntryRecord& record) const noexcept {
    return path_of(record).substr(record.name_offset);
  }
};

}  // namespace dirtally::scan
