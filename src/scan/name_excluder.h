#pragma once

#include <string>
#include <vector>

namespace dirtally::scan {

// Shell patterns matched against one entry name at a time with fnmatch(3), flags 0: `*` and `?`
// match any byte, a leading dot included; `[...]` and backslash escapes work as in the shell. A
// pattern without any of `*?[\` is compared as plain bytes, which is what fnmatch would decide.
// Immutable once made, so the workers of a scan share it without locks.
class NameExcluder {
 public:
  NameExcluder() = default;
  // Patterns must not hold a NUL byte.
  explicit NameExcluder(std::vector<std::string> patterns);

  [[nodiscard]] bool empty() const noexcept { return literals_.empty() && wildcards_.empty(); }
  // `name` is NUL-terminated.
  [[nodiscard]] bool excludes(const char* name) const noexcept;

 private:
  std::vector<std::string> literals_;
  std::vector<std::string> wildcards_;
};

}  // namespace dirtally::scan
