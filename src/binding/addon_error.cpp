#include "binding/addon_error.h"

#include <span>
#include <string_view>
#include <utility>

#include "binding/js_string.h"
#include "common/standard_error.h"

namespace dirtally::binding {
namespace {

void report_release_failure(std::string_view what, napi_status status) noexcept {
  try {
    std::string line(what);
    line += ErrorStatus::from_napi_status(status).name();
    log_standard_error_line(line);
  } catch (...) {
    // Standard error is the only log; a release failure that cannot even be logged is dropped.
  }
}

// Whether `value` is strictly equal to one of `earlier`. A comparison the host refuses counts as
// unequal: the depth bound still ends the chain.
bool met_before(napi_env env, std::span<const napi_value> earlier, napi_value value) noexcept {
  for (napi_value other : earlier) {
    bool equal = false;
    if (napi_strict_equals(env, other, value, &equal) == napi_ok && equal) return true;
  }
  return false;
}

[[noreturn]] void fail_cause_conversion(napi_status status, const char* step) noexcept {
  const AddonError error(ErrorStatus::from_napi_status(status), step);
  fatal_error("Convert cause Error to napi_value should never error: " + error.diagnostic_text());
}

}  // namespace

AddonError::AddonError(AddonError&& other) noexcept
    : status_(other.status_),
      reason_(std::move(other.reason_)),
      cause_(std::move(other.cause_)),
      stored_ref_(std::exchange(other.stored_ref_, nullptr)),
      stored_env_(std::exchange(other.stored_env_, nullptr)) {}

AddonError& AddonError::operator=(AddonError&& other) noexcept {
  if (this != &other) {
    release();
    status_ = other.status_;
    reason_ = std::move(other.reason_);
    cause_ = std::move(other.cause_);
    stored_ref_ = std::exchange(other.stored_ref_, nullptr);
    stored_env_ = std::exchange(other.stored_env_, nullptr);
  }
  return *this;
}

AddonError::~AddonError() { release(); }

void AddonError::release() noexcept {
  if (stored_ref_ != nullptr) {
    napi_ref ref = std::exchange(stored_ref_, nullptr);
    napi_env env = std::exchange(stored_env_, nullptr);
    uint32_t count = 0;
    const napi_status unref_status = napi_reference_unref(env, ref, &count);
    if (unref_status != napi_ok) report_release_failure("unref error reference failed: ", unref_status);
    if (count == 0) {
      const napi_status delete_status = napi_delete_reference(env, ref);
      if (delete_status != napi_ok) {
        report_release_failure("delete error reference failed: ", delete_status);
      }
    }
  }
  cause_.reset();
}

AddonError AddonError::from_js_value(napi_env env, napi_value value) noexcept {
  CauseChain chain{};
  return from_js_value_at_depth(env, value, chain, 0);
}

AddonError AddonError::from_js_value_at_depth(napi_env env, napi_value value, CauseChain& chain,
                                              int depth) noexcept {
  napi_ref ref = nullptr;
  const napi_status status = napi_create_reference(env, value, 1, &ref);
  if (status != napi_ok) {
    return AddonError(ErrorStatus::from_napi_status(status), "Create Error reference failed");
  }
  std::string reason;
  napi_value as_string = nullptr;
  if (napi_coerce_to_string(env, value, &as_string) == napi_ok) {
    auto text = read_js_string_utf8(env, as_string);
    if (text.ok()) reason = std::move(text).take_value();
  }
  AddonError error(ErrorStatus::GenericFailure, std::move(reason));
  error.stored_ref_ = ref;
  error.stored_env_ = env;
  const auto level = static_cast<std::size_t>(depth);
  chain[level] = value;
  if (depth < kMaxCauseDepth && !met_before(env, std::span(chain).first(level), value)) {
    napi_value as_object = nullptr;
    napi_value cause = nullptr;
    if (napi_coerce_to_object(env, value, &as_object) == napi_ok &&
        napi_get_named_property(env, as_object, "cause", &cause) == napi_ok) {
      error.cause_ =
          std::make_unique<AddonError>(from_js_value_at_depth(env, cause, chain, depth + 1));
    }
  }
  return error;
}

napi_value AddonError::stored_value_of_cause(napi_env env) && noexcept {
  napi_ref ref = std::exchange(stored_ref_, nullptr);
  stored_env_ = nullptr;
  napi_value value = nullptr;
  napi_status status = napi_get_reference_value(env, ref, &value);
  if (status != napi_ok) fail_cause_conversion(status, "Get error reference value failed");
  uint32_t count = 0;
  status = napi_reference_unref(env, ref, &count);
  if (status != napi_ok) fail_cause_conversion(status, "Unref error reference failed");
  if (count == 0) {
    status = napi_delete_reference(env, ref);
    if (status != napi_ok) fail_cause_conversion(status, "Delete error reference failed");
  }
  return value;
}

napi_value AddonError::to_js_value(napi_env env) && noexcept {
  if (stored_ref_ != nullptr) {
    napi_ref ref = std::exchange(stored_ref_, nullptr);
    stored_env_ = nullptr;
    napi_value stored = nullptr;
    if (napi_get_reference_value(env, ref, &stored) != napi_ok) stored = nullptr;
    uint32_t count = 0;
    napi_reference_unref(env, ref, &count);
    if (count == 0) napi_delete_reference(env, ref);
    bool is_error = false;
    if (stored != nullptr && napi_is_error(env, stored, &is_error) != napi_ok) is_error = false;
    if (is_error) {
      release();
      return stored;
    }
  }
  napi_value error = nullptr;
  napi_create_error(env, make_js_string(env, status_.name()), make_js_string(env, reason_), &error);
  if (cause_) {
    std::unique_ptr<AddonError> cause = std::move(cause_);
    napi_value cause_value = cause->stored_ref_ != nullptr
                                 ? std::move(*cause).stored_value_of_cause(env)
                                 : std::move(*cause).to_js_value(env);
    napi_set_named_property(env, error, "cause", cause_value);
  }
  return error;
}

void AddonError::throw_in_js(napi_env env) && noexcept {
  if (status_ == ErrorStatus::PendingException) {
    release();
    return;
  }
  bool pending = false;
  if (napi_is_exception_pending(env, &pending) != napi_ok) fatal_error("Check exception status failed");
  if (pending) {
    napi_value exception = nullptr;
    if (napi_get_and_clear_last_exception(env, &exception) != napi_ok) {
      fatal_error("Get and clear last exception failed");
    }
    napi_throw(env, exception);
    release();
    return;
  }
  napi_throw(env, std::move(*this).to_js_value(env));
}

std::string AddonError::diagnostic_text() const {
  std::string text = "Error { status: ";
  text += status_.name();
  text += ", reason: ";
  text += reason_;
  text += " }";
  return text;
}

}  // namespace dirtally::binding
