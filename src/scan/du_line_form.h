#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "scan/entry_kind.h"
#include "scan/entry_record.h"
#include "text/du_size_text.h"
#include "text/du_time_text.h"

namespace dirtally::scan {

// The number a du line shows (and its threshold is checked against).
enum class DuMeasure : std::uint8_t { DiskBytes, ApparentBytes, Inodes };

// The time a du line shows after its size (--time), if any: the newest below the entry.
enum class DuTime : std::uint8_t { None, Modification, Access, Change };

// What du's lines of one FILE look like, so that a stream can write them itself: which entries
// get a line (the FILE always; below it directories, other entries only with -a; each down to
// --max-depth and only when it passes the threshold), the size, a tab, the name as du writes it
// for the FILE as given, and the line's end. Plain data, fixed at the stream's start.
struct DuLineForm {
  text::SizeForm size;
  DuMeasure measure = DuMeasure::DiskBytes;
  bool separate_dirs = false;  // -S: a directory's own share, without its subdirectories
  bool all = false;            // -a
  std::uint32_t max_depth = UINT32_MAX;
  std::int64_t threshold = 0;  // at least it; negative: at most its magnitude
  char end = '\n';             // '\0' with -0
  DuTime time = DuTime::None;
  text::DuTimeStyle time_style = text::DuTimeStyle::LongIso;
  // Records of entries at most this deep are still handed over beside the lines (the FILE's own,
  // always: its totals make the -c line), as are errors.
  std::uint32_t record_depth = 0;

  // The FILE as given, then what the names are written as, worked out from it by with_operand.
  std::string operand;
  std::string root_display;         // its trailing slashes made one ("d//" is "d/"; "//" stays)
  std::string child_prefix;         // what names below it start with ("d//" and "d" give "d/")
  std::size_t operand_trimmed = 0;  // its length without trailing slashes

  // The form with `operand` as its FILE.
  [[nodiscard]] DuLineForm with_operand(std::string_view given) const;

  // Whether an entry of this kind at this depth is one du may write a line for.
  [[nodiscard]] bool may_write(EntryKind kind, std::uint32_t depth) const noexcept {
    if (kind == EntryKind::Error || depth > max_depth) return false;
    return depth == 0 || kind == EntryKind::Directory || all;
  }
  // Whether a record of this kind at this depth goes to JavaScript beside the lines.
  [[nodiscard]] bool keeps_record(EntryKind kind, std::uint32_t depth) const noexcept {
    return kind == EntryKind::Error || depth <= record_depth;
  }

  // Appends the entry's line to `lines` if it passes the threshold; `path` is the entry's path as
  // the walk names it (the FILE, then the names below it).
  void append_line(std::string& lines, EntryKind kind, std::uint32_t depth,
                   const EntryTotals& totals, const EntryTotals& own, const EntryTimes& times,
                   std::string_view path) const;
};

}  // namespace dirtally::scan
