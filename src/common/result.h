#pragma once
// Result<T>: a value or the plain text of what went wrong. Errors that reach the
// page are texts; inside the program this type carries them up, and no
// exception crosses a module boundary.

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace pellorin {

// The failure side of a Result. Built with fail("text") so that a Result<std::string>
// can never confuse an error with a value.
struct Failure {
  std::string text;
};

inline Failure fail(std::string text) { return Failure{std::move(text)}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure.text)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const std::string& error() const { return std::get<1>(state_); }
  // Moves the failure out, for passing it up as another Result's failure.
  Failure failure() const { return Failure{error()}; }

 private:
  std::variant<T, std::string> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Failure failure) : error_(std::move(failure.text)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return *error_; }
  Failure failure() const { return Failure{*error_}; }

 private:
  std::optional<std::string> error_;
};

// The success value of a Result<void>.
inline Result<void> ok() { return {}; }

}  // namespace pellorin

// Early return of a failure: PELLORIN_TRY(auto x, expr) binds the value or returns
// the failure from the enclosing function (whose Result type may differ).
#define PELLORIN_CONCAT_INNER(a, b) a##b
#define PELLORIN_CONCAT(a, b) PELLORIN_CONCAT_INNER(a, b)
#define PELLORIN_TRY(decl, expr) PELLORIN_TRY_IMPL(PELLORIN_CONCAT(pellorin_try_, __LINE__), decl, expr)
#define PELLORIN_TRY_IMPL(tmp, decl, expr) \
  auto tmp = (expr);                       \
  if (!tmp.ok()) return tmp.failure();     \
  decl = std::move(tmp).value()
#define PELLORIN_TRY_VOID(expr)                                    \
  do {                                                             \
    auto pellorin_try_void_ = (expr);                              \
    if (!pellorin_try_void_.ok()) return pellorin_try_void_.failure(); \
  } while (0)
