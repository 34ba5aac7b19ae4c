#pragma once
// The one form of failure that crosses module borders: a human-readable text,
// already in the user's language when the program made it.
#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace brenvo::shared {

struct ErrorText {
  std::string text;
  // For the failures that the program explains to the user in a sentence of their own (the
  // updater's: a full disk, an unreachable server…), a word naming the cause; empty otherwise.
  std::string cause;
  friend bool operator==(const ErrorText&, const ErrorText&) = default;
};

inline ErrorText fail(std::string text) {
  return ErrorText{std::move(text), {}};
}

// The same failure with a cause; a failure that has one already keeps it.
inline ErrorText with_cause(std::string cause, ErrorText error) {
  if (error.cause.empty()) error.cause = std::move(cause);
  return error;
}

// A value or an ErrorText.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(ErrorText error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(v_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(v_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(v_));
  }
  const ErrorText& error() const {
    assert(!ok());
    return std::get<1>(v_);
  }

 private:
  std::variant<T, ErrorText> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(ErrorText error) : error_(std::move(error)), failed_(true) {}  // NOLINT

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const ErrorText& error() const {
    assert(failed_);
    return error_;
  }

 private:
  ErrorText error_;
  bool failed_ = false;
};

}  // namespace brenvo::shared
