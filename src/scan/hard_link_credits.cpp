/*
 * Keeps for each file identity the claim that walks first, whatever order offers arrive in, until
 * settling hands the survivors to a callback.
 */
#include "scan/hard_link_credits.h"

#include <utility>

namespace dirtally::scan {

void HardLinkCredits::offer(DevIno identity, LinkClaim claim) {
  Shard& shard = shards_[static_cast<std::size_t>(hash_dev_ino(identity) >> 58) % kShards];
  const MutexLock guard(shard.mutex);
  // When the identity is already present, try_emplace leaves `claim` unmoved, so it can still be
  // compared and moved below.
  auto [kept, added] = shard.claims.try_emplace(identity, std::move(claim));
  if (added) return;
  LinkClaim& held = kept->second;
  if (AncestorLine::walks_before(*claim.directory, claim.ordinal, *held.directory, held.ordinal))
    held = std::move(claim);
}

void HardLinkCredits::settle(const std::function<void(DevIno, LinkClaim&)>& credit) {
  for (Shard& shard : shards_) {
    const MutexLock guard(shard.mutex);
    for (auto& [identity, claim] : shard.claims) credit(identity, claim);
    // Emptied so a later settle does not credit these claims again.
    shard.claims.clear();
  }
}

}  // namespace dirtally::scan
