// Keys of the window record that GTK has no one-call setting for.
#pragma once

#include <gtk/gtk.h>

#include "toolkit/config.hpp"

namespace mirel::gtk {

// `maximizable` and `minimizable` false: the window manager is asked to offer no maximize or
// minimize (Motif hints, X11 only; Wayland has no such request). Call before the window is shown.
void apply_window_functions(GtkWindow* window, const toolkit::window_config& config);

}  // namespace mirel::gtk
