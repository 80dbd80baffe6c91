#pragma once

#include <cstdint>
#include <cstring>

#include "common/byte_total.h"

namespace dirtally::binding {

// Writers of the fixed-size records that scans and streams hand to JavaScript in one Buffer:
// each value at `at`, in the machine's byte order (JavaScript reads them with typed arrays on the
// same machine), and `at` moved past it. A 128-bit total is its low word, then its high word.
inline void put_32(char*& at, std::uint32_t value) noexcept {
  std::memcpy(at, &value, sizeof value);
  at += sizeof value;
}

inline void put_64(char*& at, std::uint64_t value) noexcept {
  std::memcpy(at, &value, sizeof value);
  at += sizeof value;
}

inline void put_total(char*& at, ByteTotal total) noexcept {
  put_64(at, low_word(total));
  put_64(at, high_word(total));
}

}  // namespace dirtally::binding
