#pragma once

#include <node_api.h>

#include <array>
#include <memory>
#include <string>

#include "binding/error_status.h"

namespace dirtally::binding {

// The add-on's one error value: a status, a UTF-8 reason and an optional owned cause. An error made
// from a JavaScript value also holds a strong reference to that value (and the env it lives in).
// Moved, never copied. Converting or throwing consumes it; dropping it releases what it still
// holds. Errors without a stored reference are plain data that any thread may make, move and drop;
// one with a reference lives and dies on its environment's JavaScript thread.
class AddonError {
 public:
  // Causes deeper than this are not read from JavaScript, so a cause chain that never ends (a
  // getter that makes a new cause at every read) stops there instead of recursing for ever. A chain
  // that loops back to a value it already holds stops sooner: that value's own cause is not read.
  static constexpr int kMaxCauseDepth = 32;

  AddonError(ErrorStatus status, std::string reason) noexcept
      : status_(status), reason_(std::move(reason)) {}
  AddonError(AddonError&& other) noexcept;
  AddonError& operator=(AddonError&& other) noexcept;
  AddonError(const AddonError&) = delete;
  AddonError& operator=(const AddonError&) = delete;
  ~AddonError();

  // The error of a Node-API call that failed with `status`: the status mapped, and a fixed reason
  // that names the failed step.
  static AddonError failed_call(napi_status status, std::string reason) noexcept {
    return AddonError(ErrorStatus::from_napi_status(status), std::move(reason));
  }

  // An error from a JavaScript value, normally an exception just taken from the host: status
  // GenericFailure, the value's string form as reason, its "cause" property as cause. Memory
  // running out while the reason or the cause is held counts as the host failing to give it: the
  // reason is empty, or there is no cause.
  static AddonError from_js_value(napi_env env, napi_value value) noexcept;

  // The JavaScript value standing for this error: the stored value itself if it is an Error, else a
  // new plain Error with `message` = reason, `code` = status name and a "cause" property when there
  // is a cause. Null if the host could not make the Error.
  napi_value to_js_value(napi_env env) && noexcept;

  // Leaves a JavaScript exception pending: this error, or the exception already pending (which
  // then wins). A PendingException status throws nothing of its own.
  void throw_in_js(napi_env env) && noexcept;

  // "Error { status: <name>, reason: <reason> }", for fatal messages.
  [[nodiscard]] std::string diagnostic_text() const;

 private:
  // The values of a cause chain met so far, the outermost first.
  using CauseChain = std::array<napi_value, kMaxCauseDepth + 1>;
  static AddonError from_js_value_at_depth(napi_env env, napi_value value, CauseChain& chain,
                                           int depth) noexcept;
  static AddonError reference_failure(napi_status status) noexcept;
  // The stored reference, which this error then no longer holds.
  napi_ref take_stored_ref() noexcept;
  napi_value stored_value_of_cause(napi_env env) && noexcept;
  void release() noexcept;

  ErrorStatus status_;
  std::string reason_;
  std::unique_ptr<AddonError> cause_;
  napi_ref stored_ref_ = nullptr;
  napi_env stored_env_ = nullptr;
};

}  // namespace dirtally::binding
