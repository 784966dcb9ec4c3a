// A page's dialogs as GTK 3 shows them.
#include "platform/webkitgtk/gtk_dialog_widgets.hpp"

#include <utility>

namespace mirel::gtk {

namespace {

// WebKitGTK does not say which frame asked, so the dialog names no origin: a frame's must not
// pass for the app's.
constexpr const char* dialog_title = "Message from the page";

}  // namespace

// Returns as soon as the dialog is up; the choice arrives later, in on_response. A dialog still
// open is closed first and its answer dropped uncalled.
void gtk_dialog_widgets::show(kind what, const std::string& message,
                              const std::string& default_text, answer on_answer) {
  close();
  const bool leave = what == kind::leave;
  // The text goes in through "%s", so a percent sign in a page's message is shown as written, not
  // read as a format.
  GtkWidget* widget = gtk_message_dialog_new(
      m_parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      what == kind::alert ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s",
      leave ? "Leave this page?" : message.c_str());
  gtk_window_set_title(GTK_WINDOW(widget), dialog_title);
  if (leave)
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(widget), "%s",
                                             "Changes you made may not be saved.");
  if (what != kind::alert)
    gtk_dialog_add_button(GTK_DIALOG(widget), leave ? "_Stay" : "_Cancel", GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(widget), leave ? "_Leave" : "_OK", GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(widget), GTK_RESPONSE_OK);
  m_widget.reset(widget);
  if (what == kind::prompt) {
    m_entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(m_entry), default_text.c_str());
    // Enter in the field gives the dialog's default response, OK.
    gtk_entry_set_activates_default(GTK_ENTRY(m_entry), TRUE);
    gtk_box_pack_end(GTK_BOX(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(widget))),
                     m_entry, FALSE, FALSE, 0);
  }
  m_answer = std::move(on_answer);
  g_signal_connect(widget, "response", G_CALLBACK(&on_response), this);
  gtk_widget_show_all(widget);
}

// Drops a pending answer without calling it, so on_response has to take the answer out before it
// comes here.
void gtk_dialog_widgets::close() {
  m_answer = nullptr;
  m_entry = nullptr;
  if (!m_widget) return;
  // Let go first: the widget's destruction may answer again (a delete event).
  g_signal_handlers_disconnect_by_data(m_widget.get(), this);
  m_widget.reset();
}

void gtk_dialog_widgets::run_print_dialog(WebKitPrintOperation* operation) {
  webkit_print_operation_run_dialog(operation, m_parent);
}

// A response other than OK, such as Cancel or Escape, answers false with an empty text.
void gtk_dialog_widgets::on_response(GtkDialog*, gint response, gpointer self_ptr) {
  auto* self = static_cast<gtk_dialog_widgets*>(self_ptr);
  const bool ok = response == GTK_RESPONSE_OK;
  // Copied before close(): GTK's string belongs to the entry, which goes with the dialog.
  std::string text = ok && self->m_entry ? gtk_entry_get_text(GTK_ENTRY(self->m_entry)) : "";
  answer taken = std::exchange(self->m_answer, nullptr);
  self->close();
  // Called last, with the old dialog's state cleared, so the answer may show another dialog at
  // once.
  if (taken) taken(ok, std::move(text));
}

}  // namespace mirel::gtk
