// A page's modal dialogs and print requests, one at a time and within the dialog bound.
#include "platform/webkit/page_dialogs.hpp"

#include <cstdio>

namespace mirel::webkit {

namespace {

using script_dialog_ptr = glib::handle<WebKitScriptDialog, webkit_script_dialog_unref>;

void destroy_widget(GtkWidget* widget) { gtk_widget_destroy(widget); }
using dialog_widget = glib::handle<GtkWidget, destroy_widget>;

void report_refusal(const char* what, toolkit::dialog_verdict verdict) {
  const auto reason = toolkit::refusal_reason(verdict);
  std::fprintf(stderr, "mirel: %s refused (%.*s)\n", what, static_cast<int>(reason.size()),
               reason.data());
  std::fflush(stderr);
}

// What a refused dialog answers the page: as if the user had dismissed it, except that a refused
// beforeunload lets the page go, as a browser does once it stops a page's dialogs.
void answer_refused(WebKitScriptDialog* dialog) {
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
      break;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
      break;
    default:
      break;  // an alert has no answer; a prompt left unset answers null
  }
}

// WebKitGTK does not say which frame asked, so the dialog names no origin: a frame's must not
// pass for the app's.
constexpr const char* dialog_title = "Message from the page";

}  // namespace

struct page_dialogs::open_dialog {
  script_dialog_ptr script;
  dialog_widget widget;
  GtkWidget* entry = nullptr;  // a prompt's text field, owned by the widget
};

page_dialogs::page_dialogs(GtkWindow* window, WebKitWebView* view,
                           const toolkit::input_tracker& input)
    : m_window(window), m_input(input) {
  m_view_signals = glib::signal_connections(view, this);
  m_view_signals.connect("script-dialog", &on_script_dialog_signal);
  m_view_signals.connect("print", &on_print_signal);
}

page_dialogs::~page_dialogs() {
  m_view_signals.disconnect();
  // A dialog still open answers as dismissed; its script dialog is closed when its reference goes.
  if (m_open) {
    answer_refused(m_open->script.get());
    webkit_script_dialog_close(m_open->script.get());
  }
  m_open.reset();
}

toolkit::dialog_verdict page_dialogs::admit() {
  return m_bound.admit(toolkit::dialog_asker::unknown, m_input.last_press());
}

bool page_dialogs::on_script_dialog(WebKitScriptDialog* dialog) {
  const auto verdict = admit();
  if (verdict != toolkit::dialog_verdict::show) {
    report_refusal("dialog", verdict);
    answer_refused(dialog);
    return true;
  }
  const auto type = webkit_script_dialog_get_dialog_type(dialog);
  const char* message = webkit_script_dialog_get_message(dialog);
  const bool leave = type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM;
  GtkWidget* widget = gtk_message_dialog_new(
      m_window, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      type == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION,
      GTK_BUTTONS_NONE, "%s", leave ? "Leave this page?" : (message ? message : ""));
  gtk_window_set_title(GTK_WINDOW(widget), dialog_title);
  if (leave)
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(widget), "%s",
                                             "Changes you made may not be saved.");
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT)
    gtk_dialog_add_button(GTK_DIALOG(widget), leave ? "_Stay" : "_Cancel", GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(widget), leave ? "_Leave" : "_OK", GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(widget), GTK_RESPONSE_OK);

  auto open = std::make_unique<open_dialog>();
  open->script.reset(webkit_script_dialog_ref(dialog));
  open->widget.reset(widget);
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
    open->entry = gtk_entry_new();
    const char* text = webkit_script_dialog_prompt_get_default_text(dialog);
    gtk_entry_set_text(GTK_ENTRY(open->entry), text ? text : "");
    gtk_entry_set_activates_default(GTK_ENTRY(open->entry), TRUE);
    gtk_box_pack_end(GTK_BOX(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(widget))),
                     open->entry, FALSE, FALSE, 0);
  }
  g_signal_connect(widget, "response", G_CALLBACK(&on_response), this);
  m_open = std::move(open);
  gtk_widget_show_all(widget);
  return true;
}

void page_dialogs::answer(int response) {
  if (!m_open) return;
  // Taken out first: the widget's destruction below may answer again (a delete event).
  auto open = std::move(m_open);
  g_signal_handlers_disconnect_by_data(open->widget.get(), this);
  WebKitScriptDialog* dialog = open->script.get();
  const bool ok = response == GTK_RESPONSE_OK;
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(dialog, ok ? TRUE : FALSE);
      break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      if (ok)
        webkit_script_dialog_prompt_set_text(dialog, gtk_entry_get_text(GTK_ENTRY(open->entry)));
      break;
    default:
      break;
  }
  webkit_script_dialog_close(dialog);
  m_bound.closed();
}

gboolean page_dialogs::on_script_dialog_signal(WebKitWebView*, WebKitScriptDialog* dialog,
                                               gpointer self) {
  return static_cast<page_dialogs*>(self)->on_script_dialog(dialog) ? TRUE : FALSE;
}

gboolean page_dialogs::on_print_signal(WebKitWebView*, WebKitPrintOperation* operation,
                                       gpointer self_ptr) {
  auto* self = static_cast<page_dialogs*>(self_ptr);
  const auto verdict = self->admit();
  if (verdict != toolkit::dialog_verdict::show) {
    report_refusal("print request", verdict);
    return TRUE;  // handled: no dialog
  }
  // The dialog WebKit's own handler would run, in its own loop; the bound counts it as showing
  // until it returns. The window may be closed meanwhile, and this with it.
  const std::weak_ptr<int> alive = self->m_alive;
  webkit_print_operation_run_dialog(operation, self->m_window);
  if (!alive.expired()) self->m_bound.closed();
  return TRUE;
}

void page_dialogs::on_response(GtkDialog*, gint response, gpointer self) {
  static_cast<page_dialogs*>(self)->answer(response);
}

}  // namespace mirel::webkit
