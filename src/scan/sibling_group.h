#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "scan/ancestor_line.h"
#include "scan/dev_ino_set.h"
#include "scan/tally_tree.h"

namespace dirtally::scan {

// The subdirectories one listing found and that wait to be walked, stored once for them all: what
// they share (their parent's path, anchor, line, node and depth) once, and per directory only its
// name (in one arena), identity and listing place, and its node when it has one of its own. So a
// directory of a million subdirectories costs about 40 bytes for each of them while they wait, not
// a PendingDirectory apiece. Written by the listing task only, before it is shared; read-only
// after.
//
// A group may instead hold a batch of the names of a directory being listed (`batch`), with that
// directory as its one member.
struct SiblingGroup {
  std::string base;                          // the parent's path below `anchor` (or the root)
  std::shared_ptr<Anchor> anchor;            // none: below the root
  std::shared_ptr<const AncestorLine> line;  // the parent's (for a batch: its directory's)
  TallyNode* node = nullptr;                 // where counts go, unless `nodes` has one per member
  std::size_t depth = 0;                     // of the members, below the root
  std::shared_ptr<NameBatch> batch;

  [[nodiscard]] std::size_t size() const noexcept { return identities_.size(); }
  // Adds a member; on failure (no memory) nothing is added.
  void add(std::string_view name, DevIno identity, std::uint64_t ordinal, TallyNode* own_node);
  // The member at `index`, as a walk takes it.
  [[nodiscard]] PendingDirectory member(std::size_t index) const;

 private:
  std::string names_;  // each followed by a NUL
  std::vector<std::uint32_t> name_offsets_;
  std::vector<DevIno> identities_;
  std::vector<std::uint64_t> ordinals_;
  std::vector<TallyNode*> nodes_;
};

// Members [begin, end) of a group, the unit the stacks and the shared queue hold; walked from the
// beginning (the listing's order), shared from the end.
struct PendingRange {
  std::shared_ptr<const SiblingGroup> group;
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
};

// How many directories a range stands for, as SharedWork counts what it drops.
inline std::size_t weight_of(const PendingRange& range) noexcept { return range.end - range.begin; }

}  // namespace dirtally::scan
