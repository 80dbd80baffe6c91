#include "walk/held_listing.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace dirtally::walk {
namespace {

// The first byte of a packed step: its kind, its type and which of the optional fields follow.
constexpr unsigned kKindBits = 2;
constexpr unsigned kTypeShift = kKindBits;
constexpr unsigned kTypeBits = 3;
constexpr unsigned char kHasSize = 1U << 5;
constexpr unsigned char kHasIdentity = 1U << 6;
constexpr unsigned char kHasError = 1U << 7;
static_assert(static_cast<unsigned>(EntryType::Other) < (1U << kTypeBits));
static_assert(static_cast<unsigned>(ListingStep::Kind::Error) < (1U << kKindBits));

// The most bytes an unsigned 64-bit number takes, seven bits to a byte.
constexpr std::size_t kMostNumberBytes = 10;

unsigned char* put_number(unsigned char* at, std::uint64_t number) noexcept {
  while (number >= 0x80) {
    *at++ = static_cast<unsigned char>(number | 0x80);
    number >>= 7;
  }
  *at++ = static_cast<unsigned char>(number);
  return at;
}

std::uint64_t get_number(const unsigned char*& at) noexcept {
  std::uint64_t number = 0;
  for (unsigned shift = 0;; shift += 7) {
    const unsigned char byte = *at++;
    number |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) return number;
  }
}

}  // namespace

void HeldListing::push(const ListingStep& step) {
  unsigned char header = static_cast<unsigned char>(
      static_cast<unsigned>(step.kind) | (static_cast<unsigned>(step.type) << kTypeShift));
  const bool has_size = step.type == EntryType::Regular && step.size != 0;
  const bool has_identity = step.type == EntryType::Directory && step.identity != FileIdentity{};
  if (has_size) header |= kHasSize;
  if (has_identity) header |= kHasIdentity;
  if (step.error_number != 0) header |= kHasError;
  const std::size_t most = 1 + kMostNumberBytes + step.name.size() + 4 * kMostNumberBytes;
  if (blocks_.empty() || blocks_.back().capacity - blocks_.back().used < most) {
    const std::size_t capacity = std::max(kBlockSize, most);
    blocks_.push_back(
        Block{std::make_unique_for_overwrite<unsigned char[]>(capacity), capacity, 0});
    bytes_held_ += capacity;
  }
  Block& block = blocks_.back();
  unsigned char* at = block.bytes.get() + block.used;
  *at++ = header;
  at = put_number(at, step.name.size());
  std::memcpy(at, step.name.data(), step.name.size());
  at += step.name.size();
  if (has_size) at = put_number(at, step.size);
  if (has_identity) {
    at = put_number(at, static_cast<std::uint64_t>(step.identity.dev));
    at = put_number(at, static_cast<std::uint64_t>(step.identity.ino));
  }
  if (step.error_number != 0) at = put_number(at, static_cast<std::uint64_t>(step.error_number));
  block.used = static_cast<std::size_t>(at - block.bytes.get());
  ++pushed_;
}

ListingStep HeldListing::take() {
  if (read_offset_ >= blocks_[read_block_].used) {
    // Every step of this block was taken, and the last one's name is no longer needed.
    bytes_held_ -= blocks_[read_block_].capacity;
    blocks_[read_block_] = Block{};
    ++read_block_;
    read_offset_ = 0;
  }
  const Block& block = blocks_[read_block_];
  const unsigned char* at = block.bytes.get() + read_offset_;
  const unsigned char header = *at++;
  ListingStep step;
  step.kind = static_cast<ListingStep::Kind>(header & ((1U << kKindBits) - 1));
  step.type = static_cast<EntryType>((header >> kTypeShift) & ((1U << kTypeBits) - 1));
  const auto name_length = static_cast<std::size_t>(get_number(at));
  step.name = std::string_view(reinterpret_cast<const char*>(at), name_length);
  at += name_length;
  if ((header & kHasSize) != 0) step.size = get_number(at);
  if ((header & kHasIdentity) != 0) {
    step.identity.dev = static_cast<dev_t>(get_number(at));
    step.identity.ino = static_cast<ino_t>(get_number(at));
  }
  if ((header & kHasError) != 0) step.error_number = static_cast<int>(get_number(at));
  read_offset_ = static_cast<std::size_t>(at - block.bytes.get());
  ++taken_;
  return step;
}

}  // namespace dirtally::walk
