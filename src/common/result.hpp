// Success-or-error values: the one way operations in the shell report failure.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace mirel {

// What kind of failure an error is, for callers that act on it; never read from the message.
enum class error_kind {
  failed,           // the operation did not succeed; the message says why
  thread_start,     // a thread could not be created
  not_handed_over,  // a later launch's command line did not reach the running instance
};

// A failure with a message meant for a person (stderr at start-up, a rejected promise in a page).
struct error {
  std::string message;
  error_kind kind = error_kind::failed;
};

template <class T>
class [[nodiscard]] result {
 public:
  result(T value) : m_value(std::in_place_index<0>, std::move(value)) {}  // NOLINT
  result(error e) : m_value(std::in_place_index<1>, std::move(e)) {}      // NOLINT

  bool ok() const noexcept { return m_value.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }

  T& value() & { return std::get<0>(m_value); }
  const T& value() const& { return std::get<0>(m_value); }
  T&& value() && { return std::get<0>(std::move(m_value)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const error& err() const& { return std::get<1>(m_value); }

 private:
  std::variant<T, error> m_value;
};

template <>
class [[nodiscard]] result<void> {
 public:
  result() = default;
  result(error e) : m_error(std::move(e)), m_ok(false) {}  // NOLINT

  bool ok() const noexcept { return m_ok; }
  explicit operator bool() const noexcept { return m_ok; }
  const error& err() const& { return m_error; }

 private:
  error m_error;
  bool m_ok = true;
};

inline error make_error(std::string message, error_kind kind = error_kind::failed) {
  return error{std::move(message), kind};
}

}  // namespace mirel
