#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "scan/dev_ino_set.h"

namespace dirtally::scan {

// A directory being walked and the line of directories above it, up to the root: each one's
// identity and its place in its parent's listing. Shared (immutably) by the pending directories
// found in it and the files of several names it holds, so a line costs one link per directory
// still needed. Serves two purposes: a directory whose identity is one of its ancestors' (a
// bind-mount cycle) is not entered, and two places in the tree compare in the order of a
// depth-first walk in listing order.
class AncestorLine {
 public:
  AncestorLine(std::shared_ptr<const AncestorLine> parent, DevIno identity,
               std::uint64_t ordinal) noexcept;
  // Iterative: a line as deep as the tree must not be released by one call per level.
  ~AncestorLine();
  AncestorLine(const AncestorLine&) = delete;
  AncestorLine& operator=(const AncestorLine&) = delete;

  // Whether `identity` is this directory's or one of its ancestors'.
  [[nodiscard]] bool contains(DevIno identity) const noexcept;
  [[nodiscard]] std::size_t depth() const noexcept { return depth_; }

  // Whether the entry at `ordinal` in the listing of `a` comes before the one at `b_ordinal` in
  // the listing of `b`, in a depth-first walk in listing order (a directory before its entries).
  static bool walks_before(const AncestorLine& a, std::uint64_t a_ordinal, const AncestorLine& b,
                           std::uint64_t b_ordinal) noexcept;

 private:
  std::shared_ptr<const AncestorLine> parent_;
  const DevIno identity_;
  const std::uint64_t ordinal_;  // in the parent's listing; 0 for the root
  const std::size_t depth_;      // 0 for the root
  // One bit per identity on the line (by hash): most lookups of an identity not on it end here.
  const std::uint64_t filter_;
};

}  // namespace dirtally::scan
