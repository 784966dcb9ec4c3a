// A page's dialogs as GTK 3 shows them: a message dialog over the window, and GTK's print dialog.
#pragma once

#include <gtk/gtk.h>

#include "platform/glib/handle.hpp"
#include "platform/webkit/page_dialogs.hpp"

namespace mirel::gtk {

class gtk_dialog_widgets final : public webkit::dialog_widgets {
 public:
  // `parent` outlives this object.
  explicit gtk_dialog_widgets(GtkWindow* parent) noexcept : m_parent(parent) {}
  ~gtk_dialog_widgets() override { close(); }

  void show(kind what, const std::string& message, const std::string& default_text,
            answer on_answer) override;
  void close() override;
  void run_print_dialog(WebKitPrintOperation* operation) override;

 private:
  static void destroy_widget(GtkWidget* widget) { gtk_widget_destroy(widget); }
  static void on_response(GtkDialog*, gint response, gpointer self_ptr);

  GtkWindow* m_parent;
  answer m_answer;
  glib::handle<GtkWidget, destroy_widget> m_widget;
  GtkWidget* m_entry = nullptr;  // a prompt's text field, owned by the widget
};

}  // namespace mirel::gtk
