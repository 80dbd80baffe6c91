#include "binding/unsettled_promises.h"

#include "common/leak_check.h"

#if defined(DIRTALLY_LEAK_CHECKED)
#include <unordered_set>
#endif

namespace dirtally::binding {

#if defined(DIRTALLY_LEAK_CHECKED)
namespace {

// One environment per JavaScript thread, so one set per thread.
thread_local std::unordered_set<napi_deferred> in_flight;

}  // namespace

void note_in_flight(napi_deferred deferred) noexcept {
  try {
    in_flight.insert(deferred);
  } catch (...) {
    // Unrecorded, it is reported if its environment is torn down: a false report, never a miss.
  }
}

void note_settled(napi_deferred deferred) noexcept { in_flight.erase(deferred); }

void give_up_in_flight() noexcept {
  for (napi_deferred deferred : in_flight) ignore_leak(deferred);
  in_flight.clear();
}

#else

void note_in_flight(napi_deferred /*deferred*/) noexcept {}
void note_settled(napi_deferred /*deferred*/) noexcept {}
void give_up_in_flight() noexcept {}

#endif

}  // namespace dirtally::binding
