#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dirtally::probes {

// The host's files as seen below a root directory: an absolute path such as "/proc/self/cgroup"
// names the file of that path below the root. The root "/" is the host's own file system; a test
// points the root at a tree of its own.
class RootedFiles {
 public:
  explicit RootedFiles(std::string_view root);

  // The whole content of the file, or nothing when it cannot be opened or read.
  [[nodiscard]] std::optional<std::string> read(std::string_view absolute_path) const;

  // Whether something exists at the path (following symbolic links).
  [[nodiscard]] bool exists(std::string_view absolute_path) const;

 private:
  [[nodiscard]] std::string below_root(std::string_view absolute_path) const;

  std::string root_;  // without a trailing "/", so "" for the host's own root
};

}  // namespace dirtally::probes
