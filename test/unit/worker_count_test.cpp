#include "probes/worker_count.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>

#include <cstddef>
#include <optional>
#include <string>

namespace dirtally::probes {
namespace {

// Sets or unsets the worker-count variable for one test and puts the former value back after it.
class WorkerCountVariableScope {
 public:
  explicit WorkerCountVariableScope(const char* value) {
    if (const char* former = getenv(name_.c_str())) {
      former_ = former;
    }
    if (value != nullptr) {
      setenv(name_.c_str(), value, 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  WorkerCountVariableScope(const WorkerCountVariableScope&) = delete;
  WorkerCountVariableScope& operator=(const WorkerCountVariableScope&) = delete;
  ~WorkerCountVariableScope() {
    if (former_) {
      setenv(name_.c_str(), former_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_{kWorkerCountVariable};
  std::optional<std::string> former_;
};

TEST(WorkerCountFromEnvironmentTest, ReadsTheVariableAtEveryCall) {
  {
    const WorkerCountVariableScope scope("4");
    const auto count = worker_count_from_environment();
    ASSERT_TRUE(count.ok()) << count.error().text;
    EXPECT_EQ(count.value(), 4u);
  }
  {
    const WorkerCountVariableScope scope("+0123");
    const auto count = worker_count_from_environment();
    ASSERT_TRUE(count.ok()) << count.error().text;
    EXPECT_EQ(count.value(), 123u);
  }
  {
    const WorkerCountVariableScope scope("0");
    const auto count = worker_count_from_environment();
    ASSERT_FALSE(count.ok());
    EXPECT_EQ(count.error().text, "\"DIRTALLY_WORKER_THREADS\" cannot be set to 0");
  }
  {
    const WorkerCountVariableScope scope("\xFF");
    const auto count = worker_count_from_environment();
    ASSERT_FALSE(count.ok());
    EXPECT_EQ(count.error().text,
              "\"DIRTALLY_WORKER_THREADS\" must be valid unicode, error: \"\\xFF\"");
  }
}

TEST(WorkerCountFromEnvironmentTest, WithoutTheVariableStaysWithinTheAffinityMask) {
  const WorkerCountVariableScope scope(nullptr);
  cpu_set_t mask;
  CPU_ZERO(&mask);
  ASSERT_EQ(sched_getaffinity(0, sizeof(mask), &mask), 0);
  const auto count = worker_count_from_environment();
  ASSERT_TRUE(count.ok()) << count.error().text;
  EXPECT_GE(count.value(), 1u);
  EXPECT_LE(count.value(), static_cast<std::size_t>(CPU_COUNT(&mask)));
}

TEST(WorkerCountFromEnvironmentTest, WithoutTheVariableFollowsANarrowedAffinityMask) {
  const WorkerCountVariableScope scope(nullptr);
  cpu_set_t former;
  CPU_ZERO(&former);
  ASSERT_EQ(sched_getaffinity(0, sizeof(former), &former), 0);
  int first_cpu = 0;
  while (!CPU_ISSET(first_cpu, &former)) {
    ++first_cpu;
  }
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first_cpu, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
  const auto count = worker_count_from_environment();
  ASSERT_EQ(sched_setaffinity(0, sizeof(former), &former), 0);
  ASSERT_TRUE(count.ok()) << count.error().text;
  EXPECT_EQ(count.value(), 1u);
}

}  // namespace
}  // namespace dirtally::probes
