#include "binding/settlement.h"

#include <cstdint>
#include <memory>
#include <string_view>

#include "binding/unsettled_promises.h"
#include "common/result.h"

namespace dirtally::binding {
namespace {

constexpr std::string_view kOutOfMemoryCode = "GenericFailure";
constexpr std::string_view kOutOfMemoryMessage = "getFolderSize failed: out of memory";

Result<napi_value, AddonError> make_bigint(napi_env env, ByteTotal total) {
  const std::uint64_t words[2] = {low_word(total), high_word(total)};
  const std::size_t word_count = words[1] != 0 ? 2 : 1;
  napi_value value = nullptr;
  const napi_status status = napi_create_bigint_words(env, 0, word_count, words, &value);
  if (status != napi_ok) {
    // The total is 128 bits wide; the reason keeps the text that callers already know.
    return AddonError::failed_call(status, "Failed to create BigInt from u64");
  }
  return value;
}

// A failed rejection is not reported: there is nowhere left to report it.
void reject(napi_env env, napi_deferred deferred, napi_value reason) noexcept {
  if (napi_reject_deferred(env, deferred, reason) == napi_ok) note_settled(deferred);
}

// Settles the call; throws only when memory runs out while an error is made, and sets `released`
// once the thread-safe function is released, so that it is released exactly once.
void settle(napi_env env, Settlement& settlement, napi_deferred deferred, bool& released) {
  std::variant<napi_value, AddonError> outcome = napi_value{nullptr};
  if (auto* total = std::get_if<ByteTotal>(&settlement.outcome)) {
    auto bigint = make_bigint(env, *total);
    if (bigint.ok()) {
      outcome = bigint.value();
    } else {
      outcome = std::move(bigint).take_error();
    }
  } else {
    outcome = std::move(std::get<AddonError>(settlement.outcome));
  }

  // Also attempted without an environment: the host then empties the queue of a thread-safe
  // function it has already marked closing, where a release only lowers the thread count.
  const napi_status status =
      napi_release_threadsafe_function(settlement.settler, napi_tsfn_release);
  released = true;
  if (status != napi_ok) {
    outcome = AddonError::failed_call(status, "Failed to release the thread-safe function");
  }

  if (auto* value = std::get_if<napi_value>(&outcome)) {
    const napi_status resolved = napi_resolve_deferred(env, deferred, *value);
    if (resolved == napi_ok) {
      note_settled(deferred);
      return;
    }
    outcome = AddonError::failed_call(resolved, "Resolve deferred value failed");
  }
  reject(env, deferred, std::move(std::get<AddonError>(outcome)).to_js_value(env));
}

// The rejection when memory ran out: the same Error a call that runs out of memory at its start
// throws, made by the host alone. The statuses are not examined, as for any rejection.
void reject_out_of_memory(napi_env env, napi_deferred deferred) noexcept {
  napi_value code = nullptr;
  napi_value message = nullptr;
  napi_value error = nullptr;
  napi_create_string_utf8(env, kOutOfMemoryCode.data(), kOutOfMemoryCode.size(), &code);
  napi_create_string_utf8(env, kOutOfMemoryMessage.data(), kOutOfMemoryMessage.size(), &message);
  napi_create_error(env, code, message, &error);
  reject(env, deferred, error);
}

}  // namespace

// Nothing here tests whether `env` is present: without one every call that needs it fails and
// settles nothing, while the release, which needs none, still happens.
void settle_pending_promise(napi_env env, napi_value /*js_callback*/, void* context,
                            void* data) noexcept {
  const std::unique_ptr<Settlement> settlement(static_cast<Settlement*>(data));
  auto deferred = static_cast<napi_deferred>(context);
  bool released = false;
  try {
    settle(env, *settlement, deferred, released);
  } catch (...) {
    if (!released) napi_release_threadsafe_function(settlement->settler, napi_tsfn_release);
    reject_out_of_memory(env, deferred);
  }
}

}  // namespace dirtally::binding
