#include "probes/worker_count.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace dirtally::probes {
namespace {

struct ProcessorCase {
  std::string_view name;
  ProcessorCounts counts;
  std::size_t workers;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ProcessorCase& c, std::ostream* out) { *out << c.name; }

constexpr auto kNone = std::nullopt;

const ProcessorCase kProcessorCases[] = {
    {"AffinityWithoutQuota", {kNone, 3, 8}, 3},
    {"AffinityBelowQuota", {4, 3, 8}, 3},
    {"QuotaBelowAffinity", {2, 8, 8}, 2},
    {"QuotaZeroCountsAsOne", {0, 8, 8}, 1},
    {"QuotaAboveEverything", {100, 8, 16}, 8},
    {"EmptyAffinityFallsBackToOnline", {kNone, 0, 6}, 6},
    {"UnreadAffinityFallsBackToOnline", {kNone, kNone, 6}, 6},
    {"OnlineCappedByQuota", {2, kNone, 6}, 2},
    {"OnlineCappedByZeroQuota", {0, kNone, 6}, 1},
    {"OnlineFailed", {kNone, kNone, -1}, 1},
    {"OnlineZero", {kNone, 0, 0}, 1},
    {"OnlineFailedWithQuota", {4, kNone, -1}, 1},
};

class AvailableProcessorsTest : public testing::TestWithParam<ProcessorCase> {};

TEST_P(AvailableProcessorsTest, CombinesQuotaAffinityAndOnline) {
  EXPECT_EQ(available_processors(GetParam().counts), GetParam().workers);
}

INSTANTIATE_TEST_SUITE_P(Counts, AvailableProcessorsTest, testing::ValuesIn(kProcessorCases),
                         [](const testing::TestParamInfo<ProcessorCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace dirtally::probes
