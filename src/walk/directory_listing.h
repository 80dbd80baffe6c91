#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_identity.h"
#include "walk/entry_type.h"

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

using FileIdentity = DevIno;

// One step through a listing, the same record from the read of the name through its examination
// and, for a listing read ahead, its time in memory: a name; a failed call (a failed read of the
// listing has no name, a failed examination of a name has it); or the end of the listing.
struct ListingStep {
  enum class Kind : unsigned char { Name, End, Error };
  Kind kind = Kind::End;
  std::string_view name;     // valid until the listing's next read
  unsigned char d_type = 0;  // as the file system reported it; DT_UNKNOWN when it did not
  // Filled by `examine_listed_name`: the type without following links, the st_size of a regular
  // file, and the identity when the examination made a system call.
  EntryType type = EntryType::Other;
  std::uint64_t size = 0;
  FileIdentity identity;
  int error_number = 0;
};

// Reads the names of one open directory, in the order the kernel lists them, skipping "." and "..".
// Owns the directory handle and closes it on destruction or `close()`. Its read buffer is large, so
// a huge directory costs few system calls; it comes from the walk's pool at the first read (so
// taking ownership of the handle cannot fail) and goes back to the pool when the listing closes.
class DirectoryListing {
 public:
  static constexpr std::size_t kBufferSize = ListingBufferPool::kBufferSize;

  // `pool` must outlive the listing.
  DirectoryListing(int directory_fd, ListingBufferPool& pool) noexcept;
  ~DirectoryListing();
  DirectoryListing(DirectoryListing&& other) noexcept;
  DirectoryListing& operator=(DirectoryListing&& other) noexcept;
  DirectoryListing(const DirectoryListing&) = delete;
  DirectoryListing& operator=(const DirectoryListing&) = delete;

  // A Name (with d_type only, not yet examined), End, or Error without a name.
  ListingStep next();
  // The names already read and not yet given by `next` (without "." and ".."), and their bytes:
  // after the first `next`, all of a directory that one read took whole, as most are.
  struct Ahead {
    std::size_t names = 0;
    std::size_t name_bytes = 0;
  };
  [[nodiscard]] Ahead read_ahead() const noexcept;
  [[nodiscard]] int fd() const noexcept { return fd_; }
  [[nodiscard]] bool is_open() const noexcept { return fd_ >= 0; }
  void close() noexcept;

 private:
  int fd_ = -1;
  ListingBufferPool* pool_;
  std::unique_ptr<char[]> buffer_;
  std::size_t position_ = 0;
  std::size_t filled_ = 0;
};

// How much a name must be examined: what adding it up needs, or also which directory it is.
enum class Examination : unsigned char { ForSize, ForSizeAndDirectoryIdentity };

// Examines a Name step read from the listing open on `directory_fd` and fills in its type, size and
// identity. Regular files and names of unknown type are examined with fstatat relative to the open
// directory, without following links, so neither the length of the full path nor a rename of a
// parent can make a file miss the total. Other listed types add nothing and need no system call.
// Returns false when the name is gone by then; turns the step into an Error on any other failure.
// With ForSizeAndDirectoryIdentity listed directories are examined too, and one that is gone or no
// longer a directory is an Error with the number its opening would have met (ENOENT, ENOTDIR).
bool examine_listed_name(int directory_fd, ListingStep& step, Examination examination);

}  // namespace dirtally::walk
