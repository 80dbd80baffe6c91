#include "text/du_time_text.h"

#include <time.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string_view>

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

// The text of the last second a thread wrote.
struct KeptTime {
  bool valid = false;
  DuTimeStyle style = DuTimeStyle::LongIso;
  std::int64_t seconds = 0;
  std::uint64_t generation = 0;
  char whole[48] = {};
  char zone[16] = {};
  std::uint8_t whole_length = 0;
  std::uint8_t zone_length = 0;
};

// full-iso's ".nnnnnnnnn +hhmm"; nothing for a time written as its seconds (no zone).
void append_fraction_and_zone(std::string& out, DuTimeStyle style, std::int64_t fraction,
                              std::string_view zone) {
  if (style != DuTimeStyle::FullIso || zone.empty()) return;
  out.push_back('.');
  append_padded(out, static_cast<long>(fraction), 9);
  out.append(zone);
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
  // Plain arrays: a thread_local with a destructor would need a newer glibc than the binary may.
  thread_local KeptTime kept;
  const std::uint64_t generation = kept_generation.load(std::memory_order_relaxed);
  if (!kept.valid || seconds != kept.seconds || style != kept.style ||
      generation != kept.generation) {
    std::string whole;
    std::string zone;
    format_whole_seconds(whole, zone, seconds, style);
    if (whole.size() > sizeof kept.whole || zone.size() > sizeof kept.zone) {
      out.append(whole);
      append_fraction_and_zone(out, style, fraction, zone);
      return;
    }
    whole.copy(kept.whole, whole.size());
    kept.whole_length = static_cast<std::uint8_t>(whole.size());
    zone.copy(kept.zone, zone.size());
    kept.zone_length = static_cast<std::uint8_t>(zone.size());
    kept.seconds = seconds;
    kept.style = style;
    kept.generation = generation;
    kept.valid = true;
  }
  out.append(kept.whole, kept.whole_length);
  append_fraction_and_zone(out, style, fraction, std::string_view(kept.zone, kept.zone_length));
}

void forget_kept_time_texts() noexcept { kept_generation.fetch_add(1, std::memory_order_relaxed); }

}  // namespace dirtally::text
