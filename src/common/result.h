#pragma once

#include <utility>
#include <variant>

namespace dirtally {

// The value of an operation that can fail, or its error. Errors are values here, never exceptions.
// `T` and `E` must be distinct types.
template <class T, class E>
class Result {
 public:
  Result(T value)
      : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(E error)
      : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT: implicit by design

  [[nodiscard]] bool ok() const noexcept { return state_.index() == 0; }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  E& error() & { return std::get<1>(state_); }
  const E& error() const& { return std::get<1>(state_); }

  T take_value() && { return std::move(std::get<0>(state_)); }
  E take_error() && { return std::move(std::get<1>(state_)); }

 private:
  std::variant<T, E> state_;
};

}  // namespace dirtally
