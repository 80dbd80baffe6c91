#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "fixture_files.h"
#include "temporary_directory.h"
#include "walk/directory_listing.h"

namespace dirtally::walk {
namespace {

using test::TemporaryDirectory;

// What a listing says it has read ahead is exactly what `next` then gives without reading again:
// after its first name, the whole of a directory that one read took, and never more than there
// is in a directory larger than a read.
TEST(DirectoryListingReadAheadTest, CountsTheNamesNextGivesBeforeItReadsAgain) {
  for (const std::size_t count : {std::size_t{1}, std::size_t{37}, std::size_t{3000}}) {
    const TemporaryDirectory temporary;
    std::size_t all_bytes = 0;
    for (std::size_t i = 0; i < count; ++i) {
      // Names of several lengths, so that the bytes are counted name by name.
      const std::string name = "n" + std::to_string(i) + std::string(i % 23, 'x');
      test::make_file(temporary / name, 0);
      all_bytes += name.size();
    }
    ListingBufferPool buffers(1);
    const int fd = open(temporary.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    DirectoryListing listing(fd, buffers);
    EXPECT_EQ(listing.read_ahead().names, 0U) << "nothing is read before the first name";

    ListingStep step = listing.next();
    ASSERT_EQ(step.kind, ListingStep::Kind::Name);
    std::size_t given = 1;
    DirectoryListing::Ahead ahead = listing.read_ahead();
    if (count * 40 < DirectoryListing::kBufferSize) {
      EXPECT_EQ(1 + ahead.names, count) << count;
      EXPECT_EQ(step.name.size() + ahead.name_bytes, all_bytes) << count;
    } else {
      EXPECT_LT(1 + ahead.names, count) << count;
    }
    while (given < count) {
      std::size_t bytes = 0;
      for (std::size_t i = 0; i < ahead.names; ++i) {
        step = listing.next();
        ASSERT_EQ(step.kind, ListingStep::Kind::Name);
        bytes += step.name.size();
      }
      EXPECT_EQ(bytes, ahead.name_bytes) << count;
      given += ahead.names;
      EXPECT_EQ(listing.read_ahead().names, 0U);
      if (given == count) break;
      // The next read's first name, then what that read brought with it.
      step = listing.next();
      ASSERT_EQ(step.kind, ListingStep::Kind::Name) << given << " of " << count;
      ++given;
      ahead = listing.read_ahead();
    }
    EXPECT_EQ(given, count);
    EXPECT_EQ(listing.next().kind, ListingStep::Kind::End);
  }
}

}  // namespace
}  // namespace dirtally::walk
