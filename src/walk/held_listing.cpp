#include "walk/held_listing.h"

#include <string_view>

namespace dirtally::walk {

void HeldListing::push(const ListingStep& step) {
  records_.push_back({names_.size(), step.size, step.identity, step.error_number,
                      static_cast<std::uint16_t>(step.name.size()), step.kind, step.type});
  names_.append(step.name);
  // A NUL after each name lets it be handed to C calls in place.
  names_.push_back('\0');
}

ListingStep HeldListing::take() {
  const Record& record = records_[next_++];
  ListingStep step;
  step.kind = record.kind;
  step.name = std::string_view(names_).substr(record.name_offset, record.name_length);
  step.type = record.type;
  step.size = record.size;
  step.identity = record.identity;
  step.error_number = record.error_number;
  return step;
}

}  // namespace dirtally::walk
