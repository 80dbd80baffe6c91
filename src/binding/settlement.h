#pragma once

#include <node_api.h>

#include <variant>

#include "binding/addon_error.h"
#include "common/byte_total.h"

namespace dirtally::binding {

// What a worker thread hands to the JavaScript thread to settle one call's Promise: the total or
// the error, and the call's thread-safe function, to release once the Promise is settled. The
// errors it carries hold no JavaScript reference, so it is plain data on any thread. Owned by one
// thread at a time: made by a worker, then held by the host's queue, then by the settling callback,
// which frees it.
struct Settlement {
  std::variant<ByteTotal, AddonError> outcome;
  napi_threadsafe_function settler;
};

// The call-js callback of every call's thread-safe function. `context` is the call's deferred,
// `data` a Settlement that this callback owns and frees. Throws nothing: a failure becomes the
// rejection. When the host runs it without an environment (tearing one down), nothing is settled.
void settle_pending_promise(napi_env env, napi_value js_callback, void* context,
                            void* data) noexcept;

}  // namespace dirtally::binding
