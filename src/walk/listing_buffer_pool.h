#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace dirtally::walk {

// The read buffers of one walk's listings. A listing takes a buffer at its first read and gives it
// back when it closes, so a walk allocates no more buffers than it ever has listings open at once
// (at most its open-directory limit), however many directories it visits.
class ListingBufferPool {
 public:
  static constexpr std::size_t kBufferSize = std::size_t{32} * 1024;

  explicit ListingBufferPool(std::size_t most_kept);
  ListingBufferPool(const ListingBufferPool&) = delete;
  ListingBufferPool& operator=(const ListingBufferPool&) = delete;

  // A buffer of kBufferSize bytes, left uninitialised: the kernel fills what is read.
  std::unique_ptr<char[]> take();
  // Keeps `buffer` for the next `take`, or frees it if `most_kept` are kept already.
  void give_back(std::unique_ptr<char[]> buffer) noexcept;

 private:
  std::vector<std::unique_ptr<char[]>> kept_;
  std::size_t most_kept_;
};

}  // namespace dirtally::walk
