#include "binding/unsettled_promises.h"

#include "common/leak_check.h"
#include "common/never_destroyed.h"

#if defined(DIRTALLY_LEAK_CHECKED)
#include <unordered_set>
#endif

namespace dirtally::binding {

#if defined(DIRTALLY_LEAK_CHECKED)
namespace {

using DeferredSet = std::unordered_set<napi_deferred>;

// One environment per JavaScript thread, so one set per thread. Never destroyed: a process that
// exits with calls in flight (process.exit on the main thread runs no cleanup hook) keeps them
// reachable from here until the leak check, which runs after thread-local destructors would have.
// A Worker's set is emptied to no storage at all when its environment goes.
thread_local NeverDestroyed<DeferredSet> in_flight;

}  // namespace

void note_in_flight(napi_deferred deferred) noexcept {
  try {
    in_flight.get().insert(deferred);
  } catch (...) {
    // Unrecorded, it is reported if its environment is torn down: a false report, never a miss.
  }
}

void note_settled(napi_deferred deferred) noexcept { in_flight.get().erase(deferred); }

void give_up_in_flight() noexcept {
  DeferredSet& set = in_flight.get();
  for (napi_deferred deferred : set) ignore_leak(deferred);
  DeferredSet().swap(set);
}

#else

void note_in_flight(napi_deferred /*deferred*/) noexcept {}
void note_settled(napi_deferred /*deferred*/) noexcept {}
void give_up_in_flight() noexcept {}

#endif

}  // namespace dirtally::binding
