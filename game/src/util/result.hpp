/*
 * Carries either a value or an error message: a value converts implicitly, fail() builds the empty
 * case through the private constructor, and callers check ok() before value() or take().
 */
#pragma once
// Engine code does not throw: failures travel as values.
#include <optional>
#include <string>
#include <utility>

namespace util {

template <class T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}
  static Result fail(std::string message) {
    Result r;
    r.error_ = std::move(message);
    return r;
  }
  bool ok() const { return value_.has_value(); }
  T& value() { return *value_; }
  const T& value() const { return *value_; }
  // Moves the value out, but the optional stays engaged, so ok() still reports true afterwards.
  T take() { return std::move(*value_); }
  const std::string& error() const { return error_; }

 private:
  Result() = default;
  std::optional<T> value_;
  std::string error_;
};

}  // namespace util
