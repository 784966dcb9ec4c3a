// A page's script dialogs (alert, confirm, prompt, beforeunload) on WebView2: the runtime's own
// are off, and the shell shows each one, one at a time and within the toolkit's dialog bound.
#pragma once

#include <windows.h>

#include <memory>

#include "toolkit/dialog_bound.hpp"
#include "toolkit/user_input.hpp"

struct ICoreWebView2;
struct ICoreWebView2ScriptDialogOpeningEventArgs;
struct ICoreWebView2Deferral;

namespace mirel::win32 {

// The window's own message that shows the dialog waiting, outside WebView2's event.
constexpr UINT show_dialog_message = WM_APP + 2;

// The dialogs of one window. Whoever shows a dialog holds this, not the window: the dialog's own
// message loop may run the window object's destruction.
class script_dialogs {
 public:
  script_dialogs(HWND owner, const toolkit::input_tracker& input);
  ~script_dialogs();
  script_dialogs(const script_dialogs&) = delete;
  script_dialogs& operator=(const script_dialogs&) = delete;

  // Turns the runtime's default dialogs off and subscribes to ScriptDialogOpening; false when the
  // runtime refuses either.
  static bool subscribe(ICoreWebView2* webview, const std::shared_ptr<script_dialogs>& self);

  // From the owner's show_dialog_message: shows the dialog waiting, if any, and answers it.
  static void show_waiting(const std::shared_ptr<script_dialogs>& self);

  // The window is gone: what waits is answered as dismissed, and nothing more is shown.
  void close();

 private:
  struct waiting;
  void on_opening(ICoreWebView2* sender, ICoreWebView2ScriptDialogOpeningEventArgs* args);

  HWND m_owner;
  const toolkit::input_tracker* m_input;  // null once the window is gone
  toolkit::dialog_bound m_bound;
  std::unique_ptr<waiting> m_waiting;
};

}  // namespace mirel::win32
