// A download's save dialog in GTK 3.
#include "platform/webkitgtk/gtk_save_dialog.hpp"

#include <utility>

namespace mirel::gtk {

namespace {

// The dialog is kept for the next download: the response already hid it, or showed it again for
// the next one, so deleting it must neither destroy nor hide it.
gboolean keep_on_delete(GtkWidget*, GdkEvent*, gpointer) { return TRUE; }

}  // namespace

gtk_save_dialog::~gtk_save_dialog() {
  m_answer = nullptr;
  m_signals.disconnect();
  m_dialog.reset();
}

void gtk_save_dialog::ask(const std::string& proposed_name, answer on_answer) {
  m_answer = std::move(on_answer);
  if (!m_dialog) {
    m_dialog.reset(gtk_file_chooser_dialog_new("Save File", m_parent, GTK_FILE_CHOOSER_ACTION_SAVE,
                                               "_Cancel", GTK_RESPONSE_CANCEL, "_Save",
                                               GTK_RESPONSE_ACCEPT, nullptr));
    auto* chooser = GTK_FILE_CHOOSER(m_dialog.get());
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_create_folders(chooser, TRUE);
    gtk_dialog_set_default_response(GTK_DIALOG(m_dialog.get()), GTK_RESPONSE_ACCEPT);
    gtk_window_set_modal(GTK_WINDOW(m_dialog.get()), TRUE);
    m_signals = glib::signal_connections(m_dialog.get(), this);
    m_signals.connect("response", &on_response);
    // Closing the dialog (Escape, the close button) answers it with a response first.
    m_signals.connect("delete-event", &keep_on_delete);
  }
  auto* chooser = GTK_FILE_CHOOSER(m_dialog.get());
  const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  gtk_file_chooser_set_current_folder(chooser, folder ? folder : g_get_home_dir());
  gtk_file_chooser_set_current_name(chooser, proposed_name.c_str());
  gtk_window_present(GTK_WINDOW(m_dialog.get()));
}

void gtk_save_dialog::withdraw() {
  m_answer = nullptr;
  if (m_dialog) gtk_widget_hide(m_dialog.get());
}

void gtk_save_dialog::on_response(GtkDialog* dialog, gint response, gpointer self_ptr) {
  auto* self = static_cast<gtk_save_dialog*>(self_ptr);
  std::optional<std::string> file;
  if (response == GTK_RESPONSE_ACCEPT) {
    // WebKitGTK 4.1 takes a download's destination as a URI.
    const glib::gchar_ptr uri(gtk_file_chooser_get_uri(GTK_FILE_CHOOSER(dialog)));
    if (uri) file = uri.get();
  }
  // Taken before the call: the answer may ask again at once, for the next download.
  answer taken = std::exchange(self->m_answer, nullptr);
  gtk_widget_hide(self->m_dialog.get());
  if (taken) taken(std::move(file));
}

}  // namespace mirel::gtk
