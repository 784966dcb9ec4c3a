// Bringing a window to the front with the desktop's activation token, and asking for attention,
// on X11 and on Wayland.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace mirel::gtk {

// Presents `window` and asks for the input focus. A non-empty `token` is the launch's activation
// token: on Wayland it goes with the xdg-activation request, on X11 it becomes the startup
// notification id (its "_TIME" stamp, if any, is the user time of the request). Main thread.
void present_with_token(GtkWindow* window, std::string_view token);

// Marks `window` as wanting attention until it is focused: the urgency hint on X11; on Wayland,
// where the hint does nothing, an xdg-activation request with a token that carries no user
// interaction, which compositors show as "demands attention" (sway follows its
// focus_on_window_activation setting, "urgent" by default). Main thread.
void request_attention(GtkWindow* window);

// The timestamp of an X11 startup notification id ("..._TIME<ms>"), if it has one.
std::optional<std::uint32_t> startup_id_time(std::string_view id);

}  // namespace mirel::gtk
