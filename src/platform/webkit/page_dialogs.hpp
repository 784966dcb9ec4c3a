// A page's modal dialogs (alert, confirm, prompt, beforeunload) and print requests, shown by the
// shell one at a time and held to the toolkit's dialog bound, so that no page can keep the window
// under dialogs. The window module shows them with its toolkit's widgets (dialog_widgets).
#pragma once

#include "platform/webkit/webkit_api.hpp"

#include <functional>
#include <memory>
#include <string>

#include "platform/glib/handle.hpp"
#include "toolkit/dialog_bound.hpp"
#include "toolkit/user_input.hpp"

namespace mirel::webkit {

// The window module's side of the page's dialogs. Main thread only.
class dialog_widgets {
 public:
  // `leave`: beforeunload's question whether to leave the page.
  enum class kind { alert, confirm, prompt, leave };
  // The user's answer: OK (or Leave) or not, and a prompt's text.
  using answer = std::function<void(bool ok, std::string text)>;

  dialog_widgets() = default;
  virtual ~dialog_widgets() = default;
  dialog_widgets(const dialog_widgets&) = delete;
  dialog_widgets& operator=(const dialog_widgets&) = delete;

  // Shows one modal dialog over the window, with the page's `message` (and a prompt's
  // `default_text`). `on_answer` is called once, later, from the main loop, unless close() comes
  // first.
  virtual void show(kind what, const std::string& message, const std::string& default_text,
                    answer on_answer) = 0;
  // Takes the open dialog down unanswered.
  virtual void close() = 0;
  // Runs the print dialog for `operation` in its own loop and returns when it is done. The window
  // may be closed meanwhile, and this with it: nothing of it is touched after the loop.
  virtual void run_print_dialog(WebKitPrintOperation* operation) = 0;
};

// Main thread only. Lives no longer than the view and tracker it is given.
class page_dialogs {
 public:
  page_dialogs(WebKitWebView* view, const toolkit::input_tracker& input,
               std::unique_ptr<dialog_widgets> widgets);
  ~page_dialogs();
  page_dialogs(const page_dialogs&) = delete;
  page_dialogs& operator=(const page_dialogs&) = delete;

 private:
  using script_dialog_ptr = glib::handle<WebKitScriptDialog, webkit_script_dialog_unref>;

  // WebKitGTK names no frame for either request, so every one counts as the page's own: the
  // bound is what holds a frame back.
  toolkit::dialog_verdict admit();
  bool on_script_dialog(WebKitScriptDialog* dialog);
  void answer(bool ok, const std::string& text);

  static gboolean on_script_dialog_signal(WebKitWebView*, WebKitScriptDialog* dialog,
                                          gpointer self);
  static gboolean on_print_signal(WebKitWebView*, WebKitPrintOperation* operation, gpointer self);

  const toolkit::input_tracker& m_input;
  toolkit::dialog_bound m_bound;
  std::unique_ptr<dialog_widgets> m_widgets;
  // The script dialog shown, waiting for the user.
  script_dialog_ptr m_open;
  // Tells a print dialog's own loop, when it returns, whether this is still there.
  std::shared_ptr<int> m_alive = std::make_shared<int>(0);
  glib::signal_connections m_view_signals;
};

}  // namespace mirel::webkit
