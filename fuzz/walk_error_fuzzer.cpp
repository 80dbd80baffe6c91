// describe_walk_error for any path bytes and any error number: never crashes; with a path it is
// "IO error for operation on " + the lossy path + ": " + the os text, without one the os text
// alone; the os text is libc's message as lossy UTF-8, then " (os error N)".
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "reference_utf8.h"
#include "walk/walk_item.h"

// glibc's XSI-compliant strerror_r, which returns an int.
extern "C" int __xpg_strerror_r(int error_number, char* buffer, std::size_t size);

namespace {

void fail(const char* what) {
  std::fprintf(stderr, "describe_walk_error: %s\n", what);
  std::abort();
}

std::string reference_os_text(int error_number) {
  char buffer[128] = {};
  if (__xpg_strerror_r(error_number, buffer, sizeof(buffer)) < 0) fail("libc's strerror_r failed");
  const std::string_view message(buffer, strnlen(buffer, sizeof(buffer)));
  return dirtally::fuzz::reference_lossy_utf8(message) + " (os error " +
         std::to_string(error_number) + ")";
}

}  // namespace

// Input: 4 bytes of error number (little-endian), 1 byte whose lowest bit says whether there is a
// path, then the path's bytes. Shorter inputs are padded with zeros.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint8_t header[5] = {};
  std::memcpy(header, data, size < sizeof(header) ? size : sizeof(header));
  const auto error_number = static_cast<std::int32_t>(
      static_cast<std::uint32_t>(header[0]) | static_cast<std::uint32_t>(header[1]) << 8 |
      static_cast<std::uint32_t>(header[2]) << 16 | static_cast<std::uint32_t>(header[3]) << 24);
  const bool has_path = (header[4] & 1) != 0;
  const std::string_view path =
      size > sizeof(header) ? std::string_view(reinterpret_cast<const char*>(data) + sizeof(header),
                                               size - sizeof(header))
                            : std::string_view();

  dirtally::walk::WalkError error;
  error.error_number = error_number;
  if (has_path) error.path = std::string(path);
  const std::string text = dirtally::walk::describe_walk_error(error);

  const std::string os_text = reference_os_text(error_number);
  const std::string expected = has_path
                                   ? "IO error for operation on " +
                                         dirtally::fuzz::reference_lossy_utf8(path) + ": " + os_text
                                   : os_text;
  if (text != expected) fail("differs from the expected text");
  if (!dirtally::fuzz::reference_is_valid_utf8(text)) fail("the text is not valid UTF-8");
  if (text != dirtally::walk::describe_walk_error(error))
    fail("two descriptions of one error differ");
  return 0;
}
