// A page's modal dialogs (alert, confirm, prompt, beforeunload) and print requests, shown by the
// shell one at a time and held to the toolkit's dialog bound, so that no page can keep the window
// under dialogs.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "platform/glib/handle.hpp"
#include "toolkit/dialog_bound.hpp"
#include "toolkit/user_input.hpp"

namespace mirel::webkit {

// Main thread only. Lives no longer than the window, view and tracker it is given.
class page_dialogs {
 public:
  page_dialogs(GtkWindow* window, WebKitWebView* view, const toolkit::input_tracker& input);
  ~page_dialogs();
  page_dialogs(const page_dialogs&) = delete;
  page_dialogs& operator=(const page_dialogs&) = delete;

 private:
  struct open_dialog;

  // WebKitGTK names no frame for either request, so every one counts as the page's own: the
  // bound is what holds a frame back.
  toolkit::dialog_verdict admit();
  bool on_script_dialog(WebKitScriptDialog* dialog);
  void answer(int response);

  static gboolean on_script_dialog_signal(WebKitWebView*, WebKitScriptDialog* dialog,
                                          gpointer self);
  static gboolean on_print_signal(WebKitWebView*, WebKitPrintOperation* operation, gpointer self);
  static void on_response(GtkDialog*, gint response, gpointer self);

  GtkWindow* m_window;
  const toolkit::input_tracker& m_input;
  toolkit::dialog_bound m_bound;
  std::unique_ptr<open_dialog> m_open;
  // Tells a print dialog's own loop, when it returns, whether this is still there.
  std::shared_ptr<int> m_alive = std::make_shared<int>(0);
  glib::signal_connections m_view_signals;
};

}  // namespace mirel::webkit
