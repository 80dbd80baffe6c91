/*
 * Sorts patterns once into plain names and wildcards, so that a name meets the cheap byte
 * comparisons before any fnmatch call.
 */
#include "scan/name_excluder.h"

#include <fnmatch.h>

#include <cstring>

namespace dirtally::scan {

NameExcluder::NameExcluder(std::vector<std::string> patterns) {
  for (std::string& pattern : patterns) {
    // Backslash counts as special: fnmatch reads `a\*` as the name `a*`, which comparing bytes
    // would miss.
    if (pattern.find_first_of("*?[\\") == std::string::npos) {
      literals_.push_back(std::move(pattern));
    } else {
      wildcards_.push_back(std::move(pattern));
    }
  }
}

bool NameExcluder::excludes(const char* name) const noexcept {
  for (const std::string& literal : literals_) {
    if (std::strcmp(literal.c_str(), name) == 0) return true;
  }
  for (const std::string& pattern : wildcards_) {
    if (fnmatch(pattern.c_str(), name, 0) == 0) return true;
  }
  return false;
}

}  // namespace dirtally::scan
