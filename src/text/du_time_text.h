#pragma once

#include <cstdint>
#include <string>

namespace dirtally::text {

// du --time-style's named styles: long-iso "2026-12-21 05:56" (du's default), full-iso
// "2026-12-21 05:56:55.772231201 +0000", iso "2026-12-21". A +FORMAT is not among them.
enum class DuTimeStyle : std::uint8_t { LongIso, FullIso, Iso };

// Appends `nanoseconds` since the epoch in local time (the process's TZ) as du writes it in
// `style`; a time local time cannot hold is written as its count of seconds, as du writes it.
// Any thread.
void append_time_text(std::string& out, std::int64_t nanoseconds, DuTimeStyle style);

// Forgets the texts append_time_text keeps: called where the zone may have changed since (the
// start of each walk that writes times). Any thread.
void forget_kept_time_texts() noexcept;

}  // namespace dirtally::text
