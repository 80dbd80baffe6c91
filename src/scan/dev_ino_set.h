#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/file_identity.h"
#include "common/mutex.h"

namespace dirtally::scan {

using dirtally::DevIno;

// An open-addressing hash set of identities (linear probing, at most half full). A slot is just
// the key, 16 bytes: device 0 and inode 0 marks it free, and that identity, which no file system
// gives a file, is held apart; a scan that follows links keeps one key per entry it meets.
// Single-threaded: its owner serialises every call.
class FlatDevInoSet {
 public:
  // Adds `key`; returns whether it was absent. Throws std::bad_alloc when growing fails.
  bool insert(DevIno key);
  [[nodiscard]] bool contains(DevIno key) const noexcept;
  [[nodiscard]] std::size_t size() const noexcept { return size_; }

 private:
  static constexpr DevIno kFree{};
  void grow();
  std::vector<DevIno> slots_;
  std::size_t size_ = 0;
  bool holds_free_key_ = false;
};

// The identities met by one scan (hard links counted once) or by several (a seen set shared by
// scans). Any thread may call it: the keys are spread over shards, each behind its own lock, so
// the workers of a scan rarely wait for each other.
class ConcurrentDevInoSet {
 public:
  // Adds `key`; returns whether it was absent (the caller is the first to meet it).
  bool insert(DevIno key);
  [[nodiscard]] bool contains(DevIno key) const;
  [[nodiscard]] std::size_t size() const;

 private:
  static constexpr std::size_t kShards = 64;
  struct alignas(64) Shard {
    mutable Mutex mutex;
    FlatDevInoSet keys GUARDED_BY(mutex);
  };
  static std::size_t shard_of(DevIno key) noexcept;
  std::array<Shard, kShards> shards_;
};

// The mixing step both sets use to place a key.
std::uint64_t hash_dev_ino(DevIno key) noexcept;

}  // namespace dirtally::scan
