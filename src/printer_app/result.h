// The one form in which a step of the printer application that can fail answers: its value, or
// the reason it has none, in words for the user of the job or the command. Nothing is thrown;
// PAPPL's callbacks keep PAPPL's own form (a bool, the reason said in the job).
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace quill::printer_app {

// Why a step failed; converts to a Result of any value.
struct Reason {
  std::string text;
};
inline Reason failed(std::string text) { return {std::move(text)}; }

// The value of a step that gives nothing but its success.
struct Done {};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}
  Result(Reason reason) : reason_(std::move(reason.text)) {}
  // A success, for a step that gives nothing but that.
  Result() requires std::is_same_v<T, Done> : value_(Done{}) {}

  explicit operator bool() const { return value_.has_value(); }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  // Why there is no value; empty when there is one.
  const std::string& reason() const { return reason_; }

 private:
  std::optional<T> value_;
  std::string reason_;
};

using Status = Result<Done>;

}  // namespace quill::printer_app
