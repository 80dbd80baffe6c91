#pragma once

#include <atomic>
#include <cstdint>

#include "common/byte_total.h"

namespace dirtally::scan {

// A ByteTotal that several threads add to without a lock: two 64-bit words, the carry of the low
// word added to the high one. Additions commute, so once every adder is done (and that end is
// published to the reader) `load` is exact; a load while adders run may be torn and serves only
// as a progress estimate. Relaxed: the scan's own hand-offs order the final read.
class AtomicByteTotal {
 public:
  void add(ByteTotal amount) noexcept {
    const std::uint64_t low = low_word(amount);
    const std::uint64_t before = low_.fetch_add(low, std::memory_order_relaxed);
    const std::uint64_t carry = before + low < before ? 1 : 0;
    const std::uint64_t high = high_word(amount) + carry;
    if (high != 0) high_.fetch_add(high, std::memory_order_relaxed);
  }
  [[nodiscard]] ByteTotal load() const noexcept {
    return (static_cast<ByteTotal>(high_.load(std::memory_order_relaxed)) << 64) |
           low_.load(std::memory_order_relaxed);
  }

 private:
  std::atomic<std::uint64_t> low_{0};
  std::atomic<std::uint64_t> high_{0};
};

}  // namespace dirtally::scan
