#pragma once

#include <utility>
#include <variant>

namespace dirtally {

// The value of an operation that can fail, or its error. Errors are values, never exceptions: the
// one exception the code lets through is memory running out (std::bad_alloc, from the standard
// library's allocations), and a fault a task of the pool raises on purpose; both are caught only
// at a noexcept edge (a native callback, a settlement, the pool's task runner, a noexcept function
// that degrades instead of failing). `T` and `E` must be distinct types.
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
