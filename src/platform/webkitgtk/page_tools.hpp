// The everyday keys, buttons and menu of a window's page: reload, find, print, back and forward,
// zoom as the record allows, and the context menu the shell's rule allows.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "platform/glib/handle.hpp"
#include "platform/webkitgtk/find_bar.hpp"
#include "toolkit/config.hpp"

namespace mirel::gtk {

// Main thread only. Lives no longer than the window and view it is given.
class page_tools {
 public:
  page_tools(GtkWindow* window, WebKitWebView* view, const toolkit::window_config& config);
  ~page_tools();
  page_tools(const page_tools&) = delete;
  page_tools& operator=(const page_tools&) = delete;

  // What goes into the window in the view's place: the view, with the find bar over it.
  GtkWidget* content() const noexcept { return m_find.widget(); }

 private:
  bool on_key(const GdkEventKey& key);
  void print();

  static gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer self);
  static gboolean on_button_press(GtkWidget* widget, GdkEventButton* event, gpointer self);
  static gboolean on_scroll(GtkWidget* widget, GdkEventScroll* event, gpointer self);
  static gboolean on_context_menu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent* event,
                                  WebKitHitTestResult* hit, gpointer self);

  GtkWindow* m_window;
  WebKitWebView* m_view;
  bool m_devtools;
  bool m_zoom_keys;
  find_bar m_find;
  glib::signal_connections m_window_signals;
  glib::signal_connections m_view_signals;
};

}  // namespace mirel::gtk
