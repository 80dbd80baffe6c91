#pragma once

#include <string_view>

namespace dirtally {

// Writes `text` to file descriptor 2 as one operation under a process-wide lock, so lines written by
// concurrent walks never interleave. A full non-blocking descriptor (EAGAIN) is waited on until it
// takes the rest. A closed standard error (EBADF) drops the text silently; any other write failure
// throws std::system_error.
void write_standard_error(std::string_view text);

// Writes `text` and a line feed the same way, dropping the line if that fails: for reports on the
// JavaScript thread, where standard error is the only log and a failure must not stop anything.
void log_standard_error_line(std::string_view text) noexcept;

// For faults a sound host never causes: writes the message and a line feed to standard error and
// aborts the process. Nothing can be reported to JavaScript at such a point.
[[noreturn]] void fatal_error(std::string_view message) noexcept;

}  // namespace dirtally
