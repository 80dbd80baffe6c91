#pragma once

#include <cstdint>
#include <string_view>

namespace dirtally {

// How long one text may wait for a full standard error before the rest of it is dropped.
inline constexpr std::int64_t kStandardErrorDeadlineMs = 1000;

// Writes `text` to file descriptor 2 as one operation under a process-wide lock, so lines written
// by concurrent walks never interleave. A full descriptor, blocking or not, is waited on until it
// takes the rest, for at most kStandardErrorDeadlineMs: a reader that never drains it must not
// stall the walks or the event loop. Past the deadline the rest of the text is dropped, and later
// texts are dropped at once while the descriptor stays full. A closed standard error (EBADF) drops
// the text silently; any other write failure throws std::system_error.
void write_standard_error(std::string_view text);

// Writes `text` and a line feed the same way, dropping the line if that fails: for reports on the
// JavaScript thread, where standard error is the only log and a failure must not stop anything.
void log_standard_error_line(std::string_view text) noexcept;

// For faults a sound host never causes: writes the message and a line feed to standard error and
// aborts the process. Nothing can be reported to JavaScript at such a point.
[[noreturn]] void fatal_error(std::string_view message) noexcept;

}  // namespace dirtally
