// A callable that moves but never copies, so what it owns (a webview's reply handle, the next
// step of a reply's way back) travels with it instead of behind a shared wrapper.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace mirel::toolkit {

template <class Signature>
class unique_callback;

template <class R, class... Args>
class unique_callback<R(Args...)> {
 public:
  unique_callback() noexcept = default;
  // Implicit, as std::function's: an empty callback, or any callable of the signature.
  unique_callback(std::nullptr_t) noexcept {}
  template <class F,
            class = std::enable_if_t<!std::is_same_v<std::remove_cvref_t<F>, unique_callback> &&
                                     std::is_invocable_r_v<R, std::decay_t<F>&, Args...>>>
  unique_callback(F&& f) : m_call(std::make_unique<holder<std::decay_t<F>>>(std::forward<F>(f))) {}

  unique_callback(unique_callback&&) noexcept = default;
  unique_callback& operator=(unique_callback&&) noexcept = default;
  unique_callback(const unique_callback&) = delete;
  unique_callback& operator=(const unique_callback&) = delete;
  unique_callback& operator=(std::nullptr_t) noexcept {
    m_call.reset();
    return *this;
  }

  explicit operator bool() const noexcept { return m_call != nullptr; }
  // Calls the target; an empty callback must not be called.
  R operator()(Args... args) { return m_call->call(std::forward<Args>(args)...); }

 private:
  struct callable {
    virtual ~callable() = default;
    virtual R call(Args&&... args) = 0;
  };
  template <class F>
  struct holder final : callable {
    template <class G>
    explicit holder(G&& g) : f(std::forward<G>(g)) {}
    R call(Args&&... args) override { return std::invoke(f, std::forward<Args>(args)...); }
    F f;
  };
  std::unique_ptr<callable> m_call;
};

// Takes the reply text of one page request for the relay, which hands it back to the page.
using page_answer = unique_callback<void(std::string)>;

}  // namespace mirel::toolkit
