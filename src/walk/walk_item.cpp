#include "walk/walk_item.h"

#include "text/os_error_text.h"
#include "text/utf8.h"

namespace dirtally::walk {

std::string describe_walk_error(const WalkError& error) {
  if (!error.path) return text::os_error_text(error.error_number);
  std::string description = "IO error for operation on ";
  description += text::lossy_utf8(*error.path);
  description += ": ";
  description += text::os_error_text(error.error_number);
  return description;
}

}  // namespace dirtally::walk
