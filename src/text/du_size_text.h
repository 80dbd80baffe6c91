#pragma once

#include <cstdint>
#include <string>

#include "common/byte_total.h"

namespace dirtally::text {

// How du writes a size: a count of `block_size`-byte blocks, always rounded up, plain ("-k" gives
// "4") or with the unit's letters ("-BM" gives "3M", "-BMB" "3MB", "-BMiB" "3MiB"); or, autoscaled,
// in the largest power of `base` that leaves at least 1, with one decimal below 10 ("-h" gives
// "1.5K", "111M"; "--si" gives "1.0k"). --inodes without -h is a plain count of 1-byte blocks.
struct SizeForm {
  std::uint64_t block_size = 1024;  // at least 1
  bool autoscale = false;
  bool unit_letters = false;
  std::uint32_t base = 1024;  // 1024 or 1000
  bool with_b = false;        // the unit is written with its "B" ("KB", "KiB")
};

// Appends `value` as du writes it in `form`.
void append_size_text(std::string& out, ByteTotal value, const SizeForm& form);

// Appends `value` in decimal.
void append_decimal(std::string& out, ByteTotal value);

}  // namespace dirtally::text
