// A download's save dialog in GTK 3: one file chooser per window, hidden and reused.
#pragma once

#include <gtk/gtk.h>

#include "platform/glib/handle.hpp"
#include "platform/webkit/save_dialog.hpp"

namespace mirel::gtk {

class gtk_save_dialog final : public webkit::save_dialog {
 public:
  // `parent` owns the dialog and outlives this object.
  explicit gtk_save_dialog(GtkWindow* parent) noexcept : m_parent(parent) {}
  ~gtk_save_dialog() override;

  void ask(const std::string& proposed_name, answer on_answer) override;
  void withdraw() override;

 private:
  static void on_response(GtkDialog* dialog, gint response, gpointer self_ptr);

  GtkWindow* m_parent;
  answer m_answer;
  // Hidden and reused rather than destroyed: a file chooser destroyed while it still loads a
  // folder has GTK touch its destroyed widgets.
  glib::handle<GtkWidget, gtk_widget_destroy> m_dialog;
  glib::signal_connections m_signals;
};

}  // namespace mirel::gtk
