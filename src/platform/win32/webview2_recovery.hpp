// Keeps a WebView2 window showing the app: the runtime's process failures, the outcome of
// top-level navigations and the system's address changes go to the neutral recovery policy, and
// its steps come back as the shell's own error page (NavigateToString) and later navigations.
#pragma once

#include <windows.h>

#include <WebView2.h>

#include <functional>
#include <memory>
#include <string>

namespace mirel::win32 {

class webview2_recovery {
 public:
  // `window` outlives this object and hands it its messages (on_message). `rebuild` starts a new
  // environment and controller after the browser process ended; the window then calls attach()
  // and ready() for the new webview, or rebuild_failed().
  webview2_recovery(HWND window, std::string app_origin, std::function<void()> rebuild);
  ~webview2_recovery();
  webview2_recovery(const webview2_recovery&) = delete;
  webview2_recovery& operator=(const webview2_recovery&) = delete;

  // The webview now in use: its failures and navigations are watched from here on.
  void attach(ICoreWebView2* webview);
  // The webview has its page scripts: what waited for it (the error page, a reload) goes in.
  void ready();
  // Building the new webview failed: tried again later, within the same budget.
  void rebuild_failed();
  // A message of the window; true when it was the retry timer or an address change, which this
  // object handled.
  bool on_message(UINT message, WPARAM w, LPARAM l);
  // Whether the document shown is the shell's error page: it has no route to the host.
  bool showing_error_page() const noexcept;

 private:
  struct state;
  std::shared_ptr<state> m_state;
};

}  // namespace mirel::win32
