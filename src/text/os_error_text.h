#pragma once

#include <string>

namespace dirtally::text {

// libc's message for an error number followed by " (os error N)", for example
// "Permission denied (os error 13)". Throws the constant text "strerror_r failure" if libc fails.
std::string os_error_text(int error_number);

}  // namespace dirtally::text
