#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "common/mutex.h"
#include "scan/ancestor_line.h"
#include "scan/dev_ino_set.h"
#include "scan/scan_outcome.h"

namespace dirtally::scan {

struct TallyNode;

// One name of a file of several names, and what crediting the file there adds.
struct LinkClaim {
  std::shared_ptr<const AncestorLine> directory;  // the directory holding the name
  std::uint64_t ordinal = 0;                      // the name's place in its listing
  TallyNode* node = nullptr;                      // where the directory's counts go
  bool own = false;         // the directory is the node's own (not one below it)
  bool keep_entry = false;  // the node keeps its entries: the name becomes a child
  std::string name;         // only when keep_entry
  EntryKind kind = EntryKind::File;
  ScanTotals totals;
  ScanTimes times;
};

// The files of several names met by one scan, each with the name met first in a depth-first walk
// in listing order, whichever task met which name first. Crediting waits for the scan's end, so
// the same tree gives the same children on every run; it costs memory for those files only. Any
// thread may call `offer`; the keys are spread over shards, each behind its own lock.
class HardLinkCredits {
 public:
  // Keeps `claim` if its name comes before the one kept for `identity`, if any.
  void offer(DevIno identity, LinkClaim claim);
  // Calls `credit(identity, claim)` once per file, then forgets them. Only once every `offer`
  // has returned.
  void settle(const std::function<void(DevIno, LinkClaim&)>& credit);

 private:
  static constexpr std::size_t kShards = 64;
  struct Hash {
    std::size_t operator()(DevIno key) const noexcept {
      return static_cast<std::size_t>(hash_dev_ino(key));
    }
  };
  struct alignas(64) Shard {
    Mutex mutex;
    std::unordered_map<DevIno, LinkClaim, Hash> claims GUARDED_BY(mutex);
  };
  std::array<Shard, kShards> shards_;
};

}  // namespace dirtally::scan
