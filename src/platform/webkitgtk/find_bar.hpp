// Find in page: a small bar over the top right of the view, driving WebKit's find controller.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/glib/handle.hpp"

namespace mirel::gtk {

// Main thread only. Holds the view in an overlay of its own: put widget() where the view would go.
class find_bar {
 public:
  explicit find_bar(WebKitWebView* view);
  ~find_bar();
  find_bar(const find_bar&) = delete;
  find_bar& operator=(const find_bar&) = delete;

  // The view with the bar over it.
  GtkWidget* widget() const noexcept { return GTK_WIDGET(m_overlay.get()); }

  // Shows the bar with the input focus in its field, the text there selected.
  void open();
  // Hides the bar, clears the highlighted matches and gives the focus back to the page.
  void close();
  bool is_open() const noexcept;
  // Whether the input focus is in the bar.
  bool has_focus() const noexcept;
  // The next or previous match of the text in the field, wrapping around.
  void next();
  void previous();

 private:
  void search();
  void show_count(const char* text);

  static void on_changed(GtkSearchEntry* entry, gpointer self);
  static void on_counted(WebKitFindController* controller, guint count, gpointer self);
  static void on_failed(WebKitFindController* controller, gpointer self);
  static void on_next(GtkButton* button, gpointer self);
  static void on_previous(GtkButton* button, gpointer self);
  static void on_close(GtkButton* button, gpointer self);

  glib::gobject_ptr<WebKitWebView> m_view;
  glib::gobject_ptr<GtkOverlay> m_overlay;
  glib::gobject_ptr<GtkWidget> m_bar;
  glib::gobject_ptr<GtkWidget> m_entry;
  glib::gobject_ptr<GtkWidget> m_count;
  glib::gobject_ptr<WebKitFindController> m_controller;
  glib::signal_connections m_entry_signals;
  glib::signal_connections m_controller_signals;
  glib::signal_connections m_next_signals;
  glib::signal_connections m_previous_signals;
  glib::signal_connections m_close_signals;
};

}  // namespace mirel::gtk
