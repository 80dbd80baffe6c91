/*
 * Keeps waiting subdirectories in parallel arrays and rebuilds one as a PendingDirectory on
 * demand. add reserves room in every array it will write before it changes any, so a failed
 * allocation leaves them in step and one index serves them all.
 */
#include "scan/sibling_group.h"

#include "common/path_join.h"

namespace dirtally::scan {
namespace {

// Room for one more, grown by doubling, before anything is changed.
template <class Vector>
void make_room(Vector& items, std::size_t more) {
  if (items.size() + more <= items.capacity()) return;
  // Reserving just the need could reallocate on every add; a full array of 8 goes to 16.
  std::size_t wanted = items.capacity() < 8 ? 8 : items.capacity() * 2;
  if (wanted < items.size() + more) wanted = items.size() + more;
  items.reserve(wanted);
}

}  // namespace

void SiblingGroup::add(std::string_view name, DevIno identity, std::uint64_t ordinal,
                       TallyNode* own_node) {
  make_room(names_, name.size() + 1);
  make_room(name_offsets_, 1);
  make_room(identities_, 1);
  make_room(ordinals_, 1);
  // Either every member brings a node or none does: member() indexes this array as soon as it is
  // not empty.
  if (own_node != nullptr) make_room(nodes_, 1);
  name_offsets_.push_back(static_cast<std::uint32_t>(names_.size()));
  names_.append(name);
  names_.push_back('\0');
  identities_.push_back(identity);
  ordinals_.push_back(ordinal);
  if (own_node != nullptr) nodes_.push_back(own_node);
}

PendingDirectory SiblingGroup::member(std::size_t index) const {
  PendingDirectory directory;
  directory.path = base;
  const char* name = names_.data() + name_offsets_[index];
  // An empty name stands for the base directory itself.
  if (*name != '\0') append_path_component(directory.path, name);
  directory.anchor = anchor;
  directory.identity = identities_[index];
  directory.node = nodes_.empty() ? node : nodes_[index];
  directory.depth = depth;
  directory.names = batch;
  directory.line = line;
  directory.ordinal = ordinals_[index];
  return directory;
}

}  // namespace dirtally::scan
