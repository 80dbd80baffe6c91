#pragma once

#include <string>
#include <string_view>

namespace dirtally {

// Appends `name` to `path` as one more component: a slash between them unless `path` is empty or
// already ends in one, so "/" and "a/" take no second slash.
inline void append_path_component(std::string& path, std::string_view name) {
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
}

}  // namespace dirtally
