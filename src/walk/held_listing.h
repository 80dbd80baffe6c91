#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "walk/directory_listing.h"

namespace dirtally::walk {

// The rest of a listing kept in memory so its handle could be closed: its examined steps in listing
// order, ending at its end or at a failed read. Names are packed into one buffer, so holding a huge
// remainder costs two growing allocations rather than one per name.
class HeldListing {
 public:
  void push(const ListingStep& step);
  [[nodiscard]] bool empty() const noexcept { return next_ >= records_.size(); }
  // The next step, removed from the front; only valid when not empty. Its name stays valid until
  // the next `push`.
  ListingStep take();

 private:
  struct Record {
    std::size_t name_offset;
    std::uint64_t size;
    FileIdentity identity;
    int error_number;
    std::uint16_t name_length;  // a name is at most NAME_MAX (255) bytes
    ListingStep::Kind kind;
    EntryType type;
  };
  std::string names_;
  std::vector<Record> records_;
  std::size_t next_ = 0;
};

}  // namespace dirtally::walk
