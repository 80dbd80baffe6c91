#include "scan/ancestor_line.h"

#include <utility>

namespace dirtally::scan {
namespace {

std::uint64_t filter_bit(DevIno identity) noexcept {
  return std::uint64_t{1} << (hash_dev_ino(identity) & 63);
}

}  // namespace

AncestorLine::AncestorLine(std::shared_ptr<const AncestorLine> parent, DevIno identity,
                           std::uint64_t ordinal) noexcept
    : parent_(std::move(parent)),
      identity_(identity),
      ordinal_(ordinal),
      depth_(parent_ ? parent_->depth_ + 1 : 0),
      filter_((parent_ ? parent_->filter_ : 0) | filter_bit(identity)) {}

AncestorLine::~AncestorLine() {
  // Unlinks, one level at a time, the ancestors no one else holds. A count of one read here is
  // exact: only holders of a reference can make another.
  std::shared_ptr<const AncestorLine> next = std::move(parent_);
  while (next && next.use_count() == 1) {
    std::shared_ptr<const AncestorLine> above = std::move(const_cast<AncestorLine&>(*next).parent_);
    next = std::move(above);
  }
}

bool AncestorLine::contains(DevIno identity) const noexcept {
  if ((filter_ & filter_bit(identity)) == 0) return false;
  for (const AncestorLine* line = this; line != nullptr; line = line->parent_.get()) {
    if (line->identity_ == identity) return true;
  }
  return false;
}

bool AncestorLine::walks_before(const AncestorLine& a, std::uint64_t a_ordinal,
                                const AncestorLine& b, std::uint64_t b_ordinal) noexcept {
  // Raise the deeper side to the other's depth, remembering where it came from, then both until
  // they share a parent: their places in that parent's listing decide.
  const AncestorLine* x = &a;
  const AncestorLine* y = &b;
  std::uint64_t x_ordinal = a_ordinal;
  std::uint64_t y_ordinal = b_ordinal;
  bool x_raised = false;
  bool y_raised = false;
  while (x->depth_ > y->depth_) {
    x_ordinal = x->ordinal_;
    x = x->parent_.get();
    x_raised = true;
  }
  while (y->depth_ > x->depth_) {
    y_ordinal = y->ordinal_;
    y = y->parent_.get();
    y_raised = true;
  }
  while (x != y) {
    x_ordinal = x->ordinal_;
    y_ordinal = y->ordinal_;
    x = x->parent_.get();
    y = y->parent_.get();
    x_raised = y_raised = true;
  }
  if (x_ordinal != y_ordinal) return x_ordinal < y_ordinal;
  // The same entry of the shared directory: one place lies inside it. A directory comes before
  // what it holds, so the side that was not raised is first; equal places are not before.
  return !x_raised && y_raised;
}

}  // namespace dirtally::scan
