#pragma once

#include <time.h>

#include <cstdint>

namespace dirtally {

// A time as nanoseconds since its clock's epoch, in 64 bits (good until the year 2262).
inline std::int64_t nanoseconds_of(const timespec& time) noexcept {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// Now on the monotonic clock: what slices of work are timed by.
inline std::int64_t monotonic_nanoseconds() noexcept {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return nanoseconds_of(now);
}

}  // namespace dirtally
