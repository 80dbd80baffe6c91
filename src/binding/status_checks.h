#pragma once

#include <node_api.h>

#include <utility>

#include "binding/addon_error.h"

// The two early returns of the binding, for functions whose result holds an AddonError. Plain
// macros rather than node-addon-api: its C++ wrappers would bring a dependency and an error type of
// their own beside AddonError, whose codes and texts users already see.

// Returns AddonError::failed_call(status, reason) when the Node-API call `call` gives any status
// but napi_ok.
#define RETURN_IF_FAILED(call, reason)                                                \
  do {                                                                                \
    const napi_status dirtally_status = (call);                                       \
    if (dirtally_status != napi_ok) {                                                 \
      return ::dirtally::binding::AddonError::failed_call(dirtally_status, (reason)); \
    }                                                                                 \
  } while (false)

// Declares `name` as the value of the Result `expression`, or returns its error.
#define ASSIGN_OR_RETURN(name, expression)                                   \
  auto name##_or_error = (expression);                                       \
  if (!name##_or_error.ok()) return std::move(name##_or_error).take_error(); \
  auto name = std::move(name##_or_error).take_value()  // NOLINT(bugprone-macro-parentheses): a name
