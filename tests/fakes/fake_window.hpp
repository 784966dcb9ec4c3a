// A window double for page requests: a label and the address of the document it shows.
#pragma once

#include <string>
#include <vector>

#include "toolkit/window.hpp"

namespace mirel::testing {

class fake_window final : public toolkit::window {
 public:
  explicit fake_window(std::string label, std::string address = {})
      : m_label(std::move(label)), m_address(std::move(address)) {}
  const std::string& label() const noexcept override { return m_label; }
  result<void> eval(std::string_view script) override {
    evals.emplace_back(script);
    return {};
  }
  result<void> set_focus() override {
    ++focus_requests;
    return {};
  }
  result<void> request_user_attention(toolkit::attention_type type) override {
    attention.push_back(type);
    return {};
  }
  std::string current_url() const override { return m_address; }

  std::vector<std::string> evals;
  int focus_requests = 0;
  std::vector<toolkit::attention_type> attention;

 private:
  std::string m_label, m_address;
};

}  // namespace mirel::testing
