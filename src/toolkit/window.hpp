// A window of the application as the neutral layer sees it: label, webview, focus, attention.
#pragma once

#include <string>
#include <string_view>

#include "common/result.hpp"

namespace mirel::toolkit {

enum class attention_type { critical, informational };

// Main thread only. Implemented by the platform backend.
class window {
 public:
  virtual ~window() = default;
  virtual const std::string& label() const noexcept = 0;
  // Queues a script for the page now shown; no value comes back.
  virtual result<void> eval(std::string_view script) = 0;
  // Asks the window system to bring the window to the front and give it the input focus.
  virtual result<void> set_focus() = 0;
  // The desktop's activation token of the launch being handled (empty: none). A focus request
  // made while it is set presents the window with it, which focus-stealing prevention honours.
  virtual void set_activation_token(std::string_view /*token*/) {}
  // Marks the window as wanting the user's attention until it gets the focus.
  virtual result<void> request_user_attention(attention_type type) = 0;
};

}  // namespace mirel::toolkit
