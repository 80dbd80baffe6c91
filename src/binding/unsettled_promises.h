#pragma once

#include <node_api.h>

namespace dirtally::binding {

// The deferreds of the calling JavaScript thread's calls that are in flight. The host frees a
// deferred only by settling it, which an environment being torn down (a Worker terminated with
// calls in flight) can no longer do; the deferreds still in flight then are told to LeakSanitizer
// as given up, so that any other unfreed deferred is still reported. Kept only in leak-checked
// builds; elsewhere these do nothing. JavaScript thread only.
void note_in_flight(napi_deferred deferred) noexcept;
// After the host accepted the resolve or the reject of `deferred`, and only then: a settle refused
// (no environment, or one that can no longer run JavaScript) leaves the deferred in flight.
void note_settled(napi_deferred deferred) noexcept;
void give_up_in_flight() noexcept;

}  // namespace dirtally::binding
