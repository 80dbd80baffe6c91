#include "text/du_time_text.h"

#include <time.h>

#include <atomic>
#include <cstdint>
#include <cstdio>

namespace dirtally::text {
namespace {

constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;

// Bumped by forget_kept_time_texts; a thread's kept text is good for one value only.
std::atomic<std::uint64_t> kept_generation{0};

void append_padded(std::string& out, long value, int width) {
  char digits[24];
  const int length = std::snprintf(digits, sizeof digits, "%0*ld", width, value);
  if (length > 0) out.append(digits, static_cast<std::size_t>(length));
}

// The text of a time up to its seconds in `whole`, and full-iso's zone in `zone`; a time local
// time cannot hold is its count of seconds, with no zone.
void format_whole_seconds(std::string& whole, std::string& zone, std::int64_t seconds,
                          DuTimeStyle style) {
  const auto when = static_cast<time_t>(seconds);
  struct tm local;
  if (localtime_r(&when, &local) == nullptr) {
    append_padded(whole, static_cast<long>(seconds), 1);
    return;
  }
  append_padded(whole, static_cast<long>(local.tm_year) + 1900, 1);
  whole.push_back('-');
  append_padded(whole, local.tm_mon + 1, 2);
  whole.push_back('-');
  append_padded(whole, local.tm_mday, 2);
  if (style == DuTimeStyle::Iso) return;
  whole.push_back(' ');
  append_padded(whole, local.tm_hour, 2);
  whole.push_back(':');
  append_padded(whole, local.tm_min, 2);
  if (style == DuTimeStyle::LongIso) return;
  whole.push_back(':');
  append_padded(whole, local.tm_sec, 2);
  const long offset_minutes = local.tm_gmtoff / 60;
  zone.push_back(' ');
  zone.push_back(offset_minutes < 0 ? '-' : '+');
  const long magnitude = offset_minutes < 0 ? -offset_minutes : offset_minutes;
  append_padded(zone, magnitude / 60, 2);
  append_padded(zone, magnitude % 60, 2);
}

}  // namespace

void append_time_text(std::string& out, std::int64_t nanoseconds, DuTimeStyle style) {
  // Whole seconds rounded down, so that the fraction of a time before the epoch is positive.
  std::int64_t seconds = nanoseconds / kNanosecondsPerSecond;
  std::int64_t fraction = nanoseconds % kNanosecondsPerSecond;
  if (fraction < 0) {
    --seconds;
    fraction += kNanosecondsPerSecond;
  }
  // The entries of a tree share their seconds often, and local time costs a lock and a search of
  // the zone's rules: the last second's text is kept, per thread (any may hold the emitter role).
  thread_local std::int64_t cached_seconds = INT64_MIN;
  thread_local DuTimeStyle cached_style = DuTimeStyle::LongIso;
  thread_local std::uint64_t cached_generation = 0;
  thread_local std::string cached_whole;  // up to the seconds
  thread_local std::string cached_zone;   // full-iso's " +hhmm"
  const std::uint64_t generation = kept_generation.load(std::memory_order_relaxed);
  if (seconds != cached_seconds || style != cached_style || generation != cached_generation ||
      cached_whole.empty()) {
    cached_whole.clear();
    cached_zone.clear();
    format_whole_seconds(cached_whole, cached_zone, seconds, style);
    cached_seconds = seconds;
    cached_style = style;
    cached_generation = generation;
  }
  out.append(cached_whole);
  if (style != DuTimeStyle::FullIso || cached_zone.empty()) return;
  out.push_back('.');
  append_padded(out, static_cast<long>(fraction), 9);
  out.append(cached_zone);
}

void forget_kept_time_texts() noexcept { kept_generation.fetch_add(1, std::memory_order_relaxed); }

}  // namespace dirtally::text
