#include "text/os_error_text.h"

#include <cstring>
#include <string_view>

#include "text/utf8.h"

// glibc's XSI-compliant strerror_r, which returns an int; the name `strerror_r` is the GNU variant
// under _GNU_SOURCE.
extern "C" int __xpg_strerror_r(int error_number, char* buffer, std::size_t size);

namespace dirtally::text {

std::string os_error_text(int error_number) {
  char buffer[128] = {};
  if (__xpg_strerror_r(error_number, buffer, sizeof(buffer)) < 0) {
    throw "strerror_r failure";
  }
  buffer[sizeof(buffer) - 1] = '\0';
  std::string text = lossy_utf8(std::string_view(buffer, std::strlen(buffer)));
  text += " (os error ";
  text += std::to_string(error_number);
  text += ')';
  return text;
}

}  // namespace dirtally::text
