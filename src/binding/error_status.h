#pragma once

#include <node_api.h>

#include <cstdint>
#include <string_view>

namespace dirtally::binding {

// The status code of an AddonError. Values 0 to 22 are those of the napi_status of the same
// meaning; every other status is Unknown (1024). The name is the `code` JavaScript sees.
class ErrorStatus {
 public:
  enum Code : std::uint32_t {
    Ok = 0,
    InvalidArg = 1,
    ObjectExpected = 2,
    StringExpected = 3,
    NameExpected = 4,
    FunctionExpected = 5,
    NumberExpected = 6,
    BooleanExpected = 7,
    ArrayExpected = 8,
    GenericFailure = 9,
    PendingException = 10,
    Cancelled = 11,
    EscapeCalledTwice = 12,
    HandleScopeMismatch = 13,
    CallbackScopeMismatch = 14,
    QueueFull = 15,
    Closing = 16,
    BigintExpected = 17,
    DateExpected = 18,
    ArrayBufferExpected = 19,
    DetachableArraybufferExpected = 20,
    WouldDeadlock = 21,
    NoExternalBuffersAllowed = 22,
    Unknown = 1024,
  };

  constexpr ErrorStatus(Code code) noexcept : code_(code) {}  // NOLINT: implicit by design

  static ErrorStatus from_napi_status(napi_status status) noexcept;

  [[nodiscard]] std::string_view name() const noexcept;

  friend constexpr bool operator==(ErrorStatus a, ErrorStatus b) noexcept {
    return a.code_ == b.code_;
  }

 private:
  Code code_;
};

}  // namespace dirtally::binding
