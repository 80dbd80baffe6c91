/*
 * Turns one entry's totals and times into a finished du output line. with_operand runs first and
 * works out, once per FILE, the strings that append_line then reuses for each entry. append_line
 * picks the number, drops the entry if the threshold rejects it, and otherwise appends size,
 * optional time, name and terminator to the caller's buffer.
 */
#include "scan/du_line_form.h"

namespace dirtally::scan {
namespace {

// du writes "d//" as "d/", and "//" as it is: POSIX gives two leading slashes a meaning of their
// own, and any other count is "/".
std::string root_display_of(std::string_view operand) {
  std::size_t end = operand.size();
  while (end > 0 && operand[end - 1] == '/') --end;
  // Nothing was trimmed; this also catches an empty operand, which comes back empty.
  if (end == operand.size()) return std::string(operand);
  if (end == 0) return operand.size() == 2 ? std::string(operand) : std::string("/");
  return std::string(operand.substr(0, end + 1));
}

ByteTotal measured(const EntryTotals& totals, DuMeasure measure) noexcept {
  switch (measure) {
    case DuMeasure::ApparentBytes: return totals.apparent_bytes;
    case DuMeasure::Inodes: return totals.inodes;
    case DuMeasure::DiskBytes: break;
  }
  return totals.disk_bytes;
}

bool meets_threshold(ByteTotal value, std::int64_t threshold) noexcept {
  if (threshold < 0) {
    // The magnitude, made unsigned without negating INT64_MIN.
    return value <= static_cast<ByteTotal>(-(threshold + 1)) + 1;
  }
  return value >= static_cast<ByteTotal>(threshold);
}

}  // namespace

DuLineForm DuLineForm::with_operand(std::string_view given) const {
  DuLineForm form = *this;
  form.operand = std::string(given);
  form.root_display = root_display_of(given);
  std::string base = form.root_display;
  // Dropping one slash before adding one keeps roots intact: "/" gives "/", "//" gives "//", and
  // "d/" gives "d/".
  if (!base.empty() && base.back() == '/') base.pop_back();
  form.child_prefix = base + '/';
  std::size_t trimmed = given.size();
  while (trimmed > 0 && given[trimmed - 1] == '/') --trimmed;
  form.operand_trimmed = trimmed;
  return form;
}

void DuLineForm::append_line(std::string& lines, EntryKind kind, std::uint32_t depth,
                             const EntryTotals& totals, const EntryTotals& own,
                             const EntryTimes& times, std::string_view path) const {
  const bool own_share = separate_dirs && kind == EntryKind::Directory;
  const ByteTotal value = measured(own_share ? own : totals, measure);
  // Returns before anything is appended, so a rejected entry leaves the buffer untouched.
  if (!meets_threshold(value, threshold)) return;
  text::append_size_text(lines, value, size);
  lines.push_back('\t');
  if (time != DuTime::None) {
    const std::int64_t shown = time == DuTime::Modification ? times.mtime_ns
                               : time == DuTime::Access     ? times.atime_ns
                                                            : times.ctime_ns;
    text::append_time_text(lines, shown, time_style);
    lines.push_back('\t');
  }
  if (depth == 0) {
    lines.append(root_display);
  } else {
    // The walk's path without the FILE as given and the slashes after it, below the prefix.
    std::size_t start = 0;
    // For operand "d//" and path "d//a/b", the match skips 1 byte and the loop 2 slashes, leaving
    // "a/b" to follow "d/". An operand of only slashes has trimmed length 0 and matches trivially.
    if (path.size() >= operand_trimmed &&
        path.compare(0, operand_trimmed, operand, 0, operand_trimmed) == 0) {
      start = operand_trimmed;
    }
    while (start < path.size() && path[start] == '/') ++start;
    lines.append(child_prefix);
    lines.append(path.substr(start));
  }
  lines.push_back(end);
}

}  // namespace dirtally::scan
