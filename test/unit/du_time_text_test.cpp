#include "text/du_time_text.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <cstdint>
#include <optional>
#include <string>

namespace dirtally::text {
namespace {

// Sets TZ for the test's while and puts back what was there.
class ZoneForTest {
 public:
  explicit ZoneForTest(const char* zone) {
    if (const char* was = getenv("TZ")) before_ = std::string(was);
    setenv("TZ", zone, 1);
    tzset();
    forget_kept_time_texts();
  }
  ~ZoneForTest() {
    if (before_) {
      setenv("TZ", before_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
    forget_kept_time_texts();
  }
  ZoneForTest(const ZoneForTest&) = delete;
  ZoneForTest& operator=(const ZoneForTest&) = delete;

 private:
  std::optional<std::string> before_;
};

struct TimeCase {
  const char* zone;
  std::int64_t nanoseconds;
  const char* full_iso;  // long-iso and iso are its first 16 and 10 bytes
};

// As date(1) writes them: a zone of half hours, one whose offset changes in summer, and times
// before the epoch (the fraction counts up from the second before).
const TimeCase kTimeCases[] = {
    {"UTC", 0, "1970-01-01 00:00:00.000000000 +0000"},
    {"UTC", -1, "1969-12-31 23:59:59.999999999 +0000"},
    {"UTC", 1'700'000'000'123'456'789, "2023-11-14 22:13:20.123456789 +0000"},
    {"UTC", -86'400'000'000'000, "1969-12-31 00:00:00.000000000 +0000"},
    {"Asia/Kolkata", 0, "1970-01-01 05:30:00.000000000 +0530"},
    {"Asia/Kolkata", -999'999'999, "1970-01-01 05:29:59.000000001 +0530"},
    {"America/St_Johns", 1'700'000'000'000'000'001, "2023-11-14 18:43:20.000000001 -0330"},
    {"America/St_Johns", 1'688'000'000'500'000'000, "2023-06-28 22:23:20.500000000 -0230"},
    {"America/St_Johns", -86'400'000'000'000, "1969-12-30 20:30:00.000000000 -0330"},
};

TEST(DuTimeText, IsWhatDuWritesInEveryStyleAndZone) {
  for (const TimeCase& c : kTimeCases) {
    const ZoneForTest zone(c.zone);
    const std::string full(c.full_iso);
    for (const auto& [style, expected] : {std::pair{DuTimeStyle::FullIso, full},
                                          std::pair{DuTimeStyle::LongIso, full.substr(0, 16)},
                                          std::pair{DuTimeStyle::Iso, full.substr(0, 10)}}) {
      // Twice: the second comes from the text kept for its second.
      for (int round = 0; round < 2; ++round) {
        std::string out = "x";
        append_time_text(out, c.nanoseconds, style);
        EXPECT_EQ(out, "x" + expected) << c.zone << ' ' << c.nanoseconds << " round " << round;
      }
    }
  }
}

TEST(DuTimeText, AKeptTextIsForgottenWhenTheZoneChanges) {
  std::string utc;
  {
    const ZoneForTest zone("UTC");
    append_time_text(utc, 0, DuTimeStyle::LongIso);
  }
  std::string kolkata;
  {
    const ZoneForTest zone("Asia/Kolkata");
    append_time_text(kolkata, 0, DuTimeStyle::LongIso);
  }
  EXPECT_EQ(utc, "1970-01-01 00:00");
  EXPECT_EQ(kolkata, "1970-01-01 05:30");
}

TEST(DuTimeText, TheLatestTimeANanosecondCountHoldsIsWrittenInFull) {
  const ZoneForTest zone("UTC");
  std::string out;
  append_time_text(out, INT64_MAX, DuTimeStyle::FullIso);
  EXPECT_EQ(out, "2262-04-11 23:47:16.854775807 +0000");
}

}  // namespace
}  // namespace dirtally::text
