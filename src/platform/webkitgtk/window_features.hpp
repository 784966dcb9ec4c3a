// Keys of the window record that GTK and WebKit have no one-call setting for.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "toolkit/config.hpp"

namespace mirel::gtk {

// The view's settings the record decides: developer tools (on in debug builds when the record
// leaves them unset) and script.
void apply_webview_settings(WebKitSettings* settings, const toolkit::window_config& config);

// `maximizable` and `minimizable` false: the window manager is asked to offer no maximize or
// minimize (Motif hints, X11 only; Wayland has no such request). Call before the window is shown.
void apply_window_functions(GtkWindow* window, const toolkit::window_config& config);

}  // namespace mirel::gtk
