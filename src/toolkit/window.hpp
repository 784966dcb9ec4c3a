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
  // Asks the window system to bring the window to the front and give it the input focus. A
  // non-empty `activation_token` is the desktop's token of the launch this request answers
  // (app::take_activation_token): the window is presented with it, which focus-stealing
  // prevention honours; a backend whose desktop has no such token ignores it.
  virtual result<void> set_focus(std::string_view activation_token) = 0;
  // Marks the window as wanting the user's attention until it gets the focus.
  virtual result<void> request_user_attention(attention_type type) = 0;
};

}  // namespace mirel::toolkit
