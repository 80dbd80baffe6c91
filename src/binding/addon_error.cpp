#include "binding/addon_error.h"

#include <cstdint>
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
  try {
    const AddonError error(ErrorStatus::from_napi_status(status), step);
    fatal_error("Convert cause Error to napi_value should never error: " + error.diagnostic_text());
  } catch (...) {
    fatal_error("Convert cause Error to napi_value should never error");
  }
}

// What letting go of a stored reference gave: the status of the unref and, when one was made, of
// the delete (napi_ok otherwise).
struct ReferenceDrop {
  napi_status unref;
  napi_status deletion;
};

// Drops the strong reference that `ref` holds and deletes it once nothing holds it any more. The
// count starts at 0, so a failed unref is also followed by the delete.
ReferenceDrop drop_reference(napi_env env, napi_ref ref) noexcept {
  std::uint32_t count = 0;
  ReferenceDrop drop{napi_reference_unref(env, ref, &count), napi_ok};
  if (count == 0) drop.deletion = napi_delete_reference(env, ref);
  return drop;
}

// A stored value taken out of its reference: the value (null when it cannot be read), the status
// of the read, and how the reference was let go.
struct TakenValue {
  napi_value value;
  napi_status read;
  ReferenceDrop drop;
};

TakenValue take_value(napi_env env, napi_ref ref) noexcept {
  napi_value value = nullptr;
  const napi_status read = napi_get_reference_value(env, ref, &value);
  return TakenValue{read == napi_ok ? value : nullptr, read, drop_reference(env, ref)};
}

// The reason of an error made from a JavaScript value: its string form, or nothing when the host
// cannot give it or the text cannot be held (out of memory), as the host's failures are discarded.
std::string string_form(napi_env env, napi_value value) noexcept {
  napi_value as_string = nullptr;
  if (napi_coerce_to_string(env, value, &as_string) != napi_ok) return {};
  try {
    auto text = read_js_string_utf8(env, as_string);
    if (text.ok()) return std::move(text).take_value();
  } catch (...) {
  }
  return {};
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
    napi_env env = stored_env_;
    const ReferenceDrop drop = drop_reference(env, take_stored_ref());
    if (drop.unref != napi_ok) report_release_failure("unref error reference failed: ", drop.unref);
    if (drop.deletion != napi_ok) {
      report_release_failure("delete error reference failed: ", drop.deletion);
    }
  }
  cause_.reset();
}

napi_ref AddonError::take_stored_ref() noexcept {
  stored_env_ = nullptr;
  return std::exchange(stored_ref_, nullptr);
}

AddonError AddonError::from_js_value(napi_env env, napi_value value) noexcept {
  CauseChain chain{};
  return from_js_value_at_depth(env, value, chain, 0);
}

AddonError AddonError::from_js_value_at_depth(napi_env env, napi_value value, CauseChain& chain,
                                              int depth) noexcept {
  napi_ref ref = nullptr;
  const napi_status status = napi_create_reference(env, value, 1, &ref);
  if (status != napi_ok) return reference_failure(status);
  AddonError error(ErrorStatus::GenericFailure, string_form(env, value));
  error.stored_ref_ = ref;
  error.stored_env_ = env;
  const auto level = static_cast<std::size_t>(depth);
  chain[level] = value;
  if (depth < kMaxCauseDepth && !met_before(env, std::span(chain).first(level), value)) {
    napi_value as_object = nullptr;
    napi_value cause = nullptr;
    if (napi_coerce_to_object(env, value, &as_object) == napi_ok &&
        napi_get_named_property(env, as_object, "cause", &cause) == napi_ok) {
      AddonError made = from_js_value_at_depth(env, cause, chain, depth + 1);
      try {
        error.cause_ = std::make_unique<AddonError>(std::move(made));
      } catch (...) {
        // Out of memory: no cause, as when the property cannot be read; `made` is released.
      }
    }
  }
  return error;
}

AddonError AddonError::reference_failure(napi_status status) noexcept {
  try {
    return AddonError::failed_call(status, "Create Error reference failed");
  } catch (...) {
    return AddonError::failed_call(status, std::string());
  }
}

napi_value AddonError::stored_value_of_cause(napi_env env) && noexcept {
  const TakenValue taken = take_value(env, take_stored_ref());
  if (taken.read != napi_ok) fail_cause_conversion(taken.read, "Get error reference value failed");
  const ReferenceDrop& drop = taken.drop;
  if (drop.unref != napi_ok) fail_cause_conversion(drop.unref, "Unref error reference failed");
  if (drop.deletion != napi_ok) {
    fail_cause_conversion(drop.deletion, "Delete error reference failed");
  }
  return taken.value;
}

napi_value AddonError::to_js_value(napi_env env) && noexcept {
  if (stored_ref_ != nullptr) {
    // The statuses are not examined: a value that cannot be read is no Error.
    napi_value stored = take_value(env, take_stored_ref()).value;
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
  if (napi_is_exception_pending(env, &pending) != napi_ok) {
    fatal_error("Check exception status failed");
  }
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
