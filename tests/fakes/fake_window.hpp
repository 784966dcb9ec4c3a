// The window double: a label, the address it shows, and a log of what it was asked. The log is
// shared so that a test can read it after the application, which owns the window, has gone.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "toolkit/window.hpp"

namespace mirel::testing {

struct window_log {
  std::vector<std::string> evals;
  int focus_requests = 0;
  std::vector<std::string> focus_tokens;  // the activation token handed to each focus request
  std::vector<toolkit::attention_type> attention;
  std::string eval_error;  // non-empty: eval fails with this error (and records nothing)
};

class fake_window final : public toolkit::window {
 public:
  explicit fake_window(std::string label,
                       std::shared_ptr<window_log> log = std::make_shared<window_log>())
      : m_label(std::move(label)), m_log(std::move(log)) {}
  const std::string& label() const noexcept override { return m_label; }
  result<void> eval(std::string_view script) override {
    if (!m_log->eval_error.empty()) return make_error(m_log->eval_error);
    m_log->evals.emplace_back(script);
    return {};
  }
  result<void> set_focus(std::string_view activation_token) override {
    ++m_log->focus_requests;
    m_log->focus_tokens.emplace_back(activation_token);
    return {};
  }
  result<void> request_user_attention(toolkit::attention_type type) override {
    m_log->attention.push_back(type);
    return {};
  }

  window_log& log() const noexcept { return *m_log; }

 private:
  std::string m_label;
  std::shared_ptr<window_log> m_log;
};

}  // namespace mirel::testing
