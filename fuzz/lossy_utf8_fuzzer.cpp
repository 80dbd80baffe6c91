// text::lossy_utf8 against the reference decoder: the same text for any bytes, always valid UTF-8,
// and valid UTF-8 copied unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "reference_utf8.h"
#include "text/utf8.h"

namespace {

void fail(const char* what) {
  std::fprintf(stderr, "lossy_utf8: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string text = dirtally::text::lossy_utf8(bytes);
  if (text != dirtally::fuzz::reference_lossy_utf8(bytes))
    fail("differs from the reference decoder");
  if (!dirtally::fuzz::reference_is_valid_utf8(text)) fail("the text is not valid UTF-8");
  if (dirtally::fuzz::reference_is_valid_utf8(bytes) && text != bytes)
    fail("valid UTF-8 was changed");
  // Each input byte yields at most one U+FFFD (3 bytes), never more.
  if (text.size() > 3 * bytes.size()) fail("the text is longer than three bytes per input byte");
  return 0;
}
