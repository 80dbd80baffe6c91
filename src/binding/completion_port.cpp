#include "binding/completion_port.h"

#include <string_view>

#include "binding/status_checks.h"
#include "binding/unsettled_promises.h"
#include "common/spin_wait.h"
#include "common/standard_error.h"

namespace dirtally::binding {
namespace {

using SharedPort = std::shared_ptr<CompletionPort>;

constexpr std::string_view kResourceName = "dirtally.completion";
constexpr std::string_view kUnreferencedMessage =
    "Failed to reference or unreference the thread-safe function";
constexpr std::string_view kUnscopedMessage = "Failed to open a handle scope for a completion";

void drop_port(napi_env /*env*/, void* data, void* /*hint*/) noexcept {
  delete static_cast<SharedPort*>(data);
}

void delete_chain(PortMessage* message, PortMessage* PortMessage::*next) noexcept {
  while (message != nullptr) delete std::exchange(message, message->*next);
}

}  // namespace

bool CompletionPort::post(std::unique_ptr<PortMessage> message) noexcept {
  posting_.fetch_add(1);
  if (!alive_.load()) {
    posting_.fetch_sub(1);
    return false;
  }
  PortMessage* added = message.release();
  PortMessage* older = newest_.load(std::memory_order_relaxed);
  do {
    added->next_ = older;
  } while (!newest_.compare_exchange_weak(older, added, std::memory_order_release,
                                          std::memory_order_relaxed));
  // Blocking mode is safe only because the queue is unbounded (kUnboundedQueue). A refusal means
  // the host is closing the function: the teardown's close() frees the list.
  if (older == nullptr) {
    static_cast<void>(napi_call_threadsafe_function(waker_, nullptr, napi_tsfn_blocking));
  }
  posting_.fetch_sub(1);
  return true;
}

PortMessage* CompletionPort::take_all() noexcept {
  PortMessage* newest = newest_.exchange(nullptr, std::memory_order_acquire);
  PortMessage* oldest = nullptr;
  while (newest != nullptr) {
    PortMessage* next = newest->next_;
    newest->next_ = oldest;
    oldest = std::exchange(newest, next);
  }
  return oldest;
}

// A busy wait, not a sleep: it lasts at most the rest of the hand-overs under way, each a push and
// one napi_call_threadsafe_function that never waits.
void CompletionPort::close() noexcept {
  alive_.store(false);
  while (posting_.load() != 0) spin_wait_hint();
  delete_chain(take_all(), &PortMessage::next_);
}

// The host refuses a ref or an unref only for a function it no longer knows; the call still
// settles, so the refusal is only written down.
void CompletionPort::call_started(napi_env env) noexcept {
  if (calls_in_flight_++ == 0 && napi_ref_threadsafe_function(env, waker_) != napi_ok) {
    log_standard_error_line(kUnreferencedMessage);
  }
}

void CompletionPort::call_ended(napi_env env) noexcept {
  if (--calls_in_flight_ == 0 && napi_unref_threadsafe_function(env, waker_) != napi_ok) {
    log_standard_error_line(kUnreferencedMessage);
  }
}

// The call-js callback of the port's thread-safe function. Without an environment the host is
// emptying the queue of a function it has closed, and `context` may be gone: nothing is touched.
void CompletionPort::drain(napi_env env, napi_value /*js_callback*/, void* context,
                           void* /*data*/) noexcept {
  if (env == nullptr) return;
  CompletionPort& port = **static_cast<SharedPort*>(context);
  PortMessage* message = port.take_all();
  while (message != nullptr) {
    const std::unique_ptr<PortMessage> current(std::exchange(message, message->next_));
    napi_handle_scope scope = nullptr;
    const bool scoped = napi_open_handle_scope(env, &scope) == napi_ok;
    if (!scoped) log_standard_error_line(kUnscopedMessage);
    if (current->deliver(env)) port.call_ended(env);
    if (scoped) static_cast<void>(napi_close_handle_scope(env, scope));
  }
}

void CompletionPort::close_at_cleanup(void* argument) noexcept {
  auto* record = static_cast<SharedPort*>(argument);
  (*record)->close();
  delete record;
  give_up_in_flight();
}

Result<std::shared_ptr<CompletionPort>, AddonError> CompletionPort::install(napi_env env) {
  auto port = std::make_shared<CompletionPort>();
  napi_value resource_name = nullptr;
  RETURN_IF_FAILED(
      napi_create_string_utf8(env, kResourceName.data(), kResourceName.size(), &resource_name),
      "Failed to create the async resource name");
  // The function's context holds the port until the host finalises the function.
  auto context = std::make_unique<SharedPort>(port);
  RETURN_IF_FAILED(napi_create_threadsafe_function(env, nullptr, nullptr, resource_name,
                                                   kUnboundedQueue, 1, context.get(), drop_port,
                                                   context.get(), drain, &port->waker_),
                   "Failed to create the thread-safe function");
  static_cast<void>(context.release());
  RETURN_IF_FAILED(napi_unref_threadsafe_function(env, port->waker_),
                   "Failed to unreference the thread-safe function");
  // Added after the function was created: the host runs cleanup hooks newest first, and frees
  // closed thread-safe functions only after every hook has run.
  auto for_hook = std::make_unique<SharedPort>(port);
  RETURN_IF_FAILED(napi_add_env_cleanup_hook(env, close_at_cleanup, for_hook.get()),
                   "Failed to add the environment cleanup hook");
  static_cast<void>(for_hook.release());
  auto for_calls = std::make_unique<SharedPort>(port);
  RETURN_IF_FAILED(napi_set_instance_data(env, for_calls.get(), drop_port, nullptr),
                   "Failed to set the environment's instance data");
  static_cast<void>(for_calls.release());
  return port;
}

Result<std::shared_ptr<CompletionPort>, AddonError> CompletionPort::of(napi_env env) {
  void* data = nullptr;
  const napi_status status = napi_get_instance_data(env, &data);
  if (status != napi_ok || data == nullptr) {
    return AddonError(status != napi_ok ? ErrorStatus::from_napi_status(status)
                                        : ErrorStatus(ErrorStatus::GenericFailure),
                      "Failed to get the environment's instance data");
  }
  return *static_cast<SharedPort*>(data);
}

}  // namespace dirtally::binding
