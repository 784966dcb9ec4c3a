// Keys of the window record that GTK has no one-call setting for.
#include "platform/webkitgtk/window_features.hpp"

namespace mirel::gtk {

void apply_window_functions(GtkWindow* window, const toolkit::window_config& config) {
  if (config.maximizable && config.minimizable) return;
  // With GDK_FUNC_ALL the other flags name what is taken away.
  int functions = GDK_FUNC_ALL;
  if (!config.maximizable) functions |= GDK_FUNC_MAXIMIZE;
  if (!config.minimizable) functions |= GDK_FUNC_MINIMIZE;
  gtk_widget_realize(GTK_WIDGET(window));
  if (GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window)))
    gdk_window_set_functions(gdk_window, GdkWMFunction(functions));
}

}  // namespace mirel::gtk
