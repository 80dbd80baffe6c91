#include "scan/dev_ino_set.h"

namespace dirtally::scan {

std::uint64_t hash_dev_ino(DevIno key) noexcept {
  // splitmix64's finaliser over both words: inode numbers are often dense and sequential, so the
  // low bits alone would cluster.
  std::uint64_t x = key.ino ^ (key.dev * 0x9e3779b97f4a7c15ULL);
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return x;
}

bool FlatDevInoSet::insert(DevIno key) {
  if (key == kFree) {
    if (holds_free_key_) return false;
    holds_free_key_ = true;
    ++size_;
    return true;
  }
  if ((size_ + 1) * 2 > slots_.size()) grow();
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash_dev_ino(key) & mask;; i = (i + 1) & mask) {
    DevIno& slot = slots_[i];
    if (slot == kFree) {
      slot = key;
      ++size_;
      return true;
    }
    if (slot == key) return false;
  }
}

bool FlatDevInoSet::contains(DevIno key) const noexcept {
  if (key == kFree) return holds_free_key_;
  if (slots_.empty()) return false;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash_dev_ino(key) & mask;; i = (i + 1) & mask) {
    const DevIno& slot = slots_[i];
    if (slot == kFree) return false;
    if (slot == key) return true;
  }
}

void FlatDevInoSet::grow() {
  std::vector<DevIno> old = std::move(slots_);
  try {
    slots_ = std::vector<DevIno>(old.empty() ? 16 : old.size() * 2);
  } catch (...) {
    // The set stays as it was, and usable.
    slots_ = std::move(old);
    throw;
  }
  const std::size_t mask = slots_.size() - 1;
  for (const DevIno& key : old) {
    if (key == kFree) continue;
    std::size_t i = hash_dev_ino(key) & mask;
    while (slots_[i] != kFree) i = (i + 1) & mask;
    slots_[i] = key;
  }
}

std::size_t ConcurrentDevInoSet::shard_of(DevIno key) noexcept {
  // The high bits: the flat set inside a shard probes from the low ones.
  return static_cast<std::size_t>(hash_dev_ino(key) >> 58) % kShards;
}

bool ConcurrentDevInoSet::insert(DevIno key) {
  Shard& shard = shards_[shard_of(key)];
  const MutexLock guard(shard.mutex);
  return shard.keys.insert(key);
}

bool ConcurrentDevInoSet::contains(DevIno key) const {
  const Shard& shard = shards_[shard_of(key)];
  const MutexLock guard(shard.mutex);
  return shard.keys.contains(key);
}

std::size_t ConcurrentDevInoSet::size() const {
  std::size_t total = 0;
  for (const Shard& shard : shards_) {
    const MutexLock guard(shard.mutex);
    total += shard.keys.size();
  }
  return total;
}

}  // namespace dirtally::scan
