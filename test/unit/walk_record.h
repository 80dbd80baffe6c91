#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "walk/directory_walker.h"

namespace dirtally::test {

// One walker item copied out of the walker, so a whole walk can be kept and compared.
struct WalkRecord {
  enum class Kind : unsigned char { Entry, Error, End };
  Kind kind = Kind::End;
  std::optional<std::string> path;  // always present for an entry
  std::size_t depth = 0;
  walk::EntryType type = walk::EntryType::Other;
  std::uint64_t size = 0;
  int error_number = 0;

  static WalkRecord entry(std::string path, std::size_t depth, walk::EntryType type,
                          std::uint64_t size = 0) {
    return {Kind::Entry, std::move(path), depth, type, size, 0};
  }
  static WalkRecord error(std::optional<std::string> path, int error_number) {
    return {Kind::Error, std::move(path), 0, walk::EntryType::Other, 0, error_number};
  }

  friend bool operator==(const WalkRecord&, const WalkRecord&) = default;
};

inline WalkRecord record_of(const walk::WalkItem& item) {
  if (const auto* entry = std::get_if<walk::WalkEntry>(&item)) {
    return WalkRecord::entry(std::string(entry->path), entry->depth, entry->type, entry->size);
  }
  if (const auto* error = std::get_if<walk::WalkError>(&item)) {
    return WalkRecord::error(error->path, error->error_number);
  }
  return {};
}

inline void PrintTo(const WalkRecord& record, std::ostream* out) {
  switch (record.kind) {
    case WalkRecord::Kind::Entry:
      *out << "entry(" << *record.path << ", depth " << record.depth << ", type "
           << static_cast<int>(record.type) << ", size " << record.size << ")";
      return;
    case WalkRecord::Kind::Error:
      *out << "error(" << record.path.value_or("<no path>") << ", errno " << record.error_number
           << ")";
      return;
    case WalkRecord::Kind::End: *out << "end"; return;
  }
}

// Every item up to and excluding the end, calling `after_step(walker, record)` after each step,
// the end included. The walk is cut off after `step_limit` items so a walker that never ends fails
// instead of hanging.
template <class AfterStep>
std::vector<WalkRecord> walk_all(walk::DirectoryWalker& walker, AfterStep after_step,
                                 std::size_t step_limit = 100000) {
  std::vector<WalkRecord> records;
  while (records.size() < step_limit) {
    WalkRecord record = record_of(walker.next());
    after_step(walker, record);
    if (record.kind == WalkRecord::Kind::End) break;
    records.push_back(std::move(record));
  }
  return records;
}

inline std::vector<WalkRecord> walk_all(const std::string& root) {
  walk::DirectoryWalker walker(root);
  return walk_all(walker, [](const walk::DirectoryWalker&, const WalkRecord&) {});
}

}  // namespace dirtally::test
