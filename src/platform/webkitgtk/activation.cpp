// Presenting windows with an activation token and asking for attention (X11 and Wayland).
#include "platform/webkitgtk/activation.hpp"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#include <wayland-client.h>

#include "xdg-activation-v1-client-protocol.h"
#endif

#include <charconv>
#include <cstring>
#include <string>

namespace mirel::gtk {

std::optional<std::uint32_t> startup_id_time(std::string_view id) {
  const auto at = id.rfind("_TIME");
  if (at == std::string_view::npos) return std::nullopt;
  const auto digits = id.substr(at + 5);
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty())
    return std::nullopt;
  return value;
}

#ifdef GDK_WINDOWING_WAYLAND
namespace {

// A private queue on GTK's own connection, so our round trips dispatch none of GTK's events.
class activation_client {
 public:
  explicit activation_client(wl_display* display) : m_display(display) {
    m_queue = wl_display_create_queue(display);
    m_wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(m_wrapper), m_queue);
    m_registry = wl_display_get_registry(m_wrapper);
    wl_registry_add_listener(m_registry, &registry_listener, this);
    wl_display_roundtrip_queue(m_display, m_queue);
  }
  ~activation_client() {
    if (m_activation) xdg_activation_v1_destroy(m_activation);
    if (m_registry) wl_registry_destroy(m_registry);
    if (m_wrapper) wl_proxy_wrapper_destroy(m_wrapper);
    if (m_queue) wl_event_queue_destroy(m_queue);
  }
  activation_client(const activation_client&) = delete;
  activation_client& operator=(const activation_client&) = delete;

  // Asks for a token for `surface` without a seat or serial: it carries no user interaction.
  std::string mint_token(wl_surface* surface) {
    if (!m_activation) return {};
    std::string token;
    bool done = false;
    struct state {
      std::string* token;
      bool* done;
    } s{&token, &done};
    xdg_activation_token_v1* request = xdg_activation_v1_get_activation_token(m_activation);
    static const xdg_activation_token_v1_listener listener = {
        [](void* data, xdg_activation_token_v1*, const char* value) {
          auto* st = static_cast<state*>(data);
          *st->token = value ? value : "";
          *st->done = true;
        }};
    xdg_activation_token_v1_add_listener(request, &listener, &s);
    if (surface) xdg_activation_token_v1_set_surface(request, surface);
    xdg_activation_token_v1_commit(request);
    // A compositor answers within a round trip or two; give up rather than hang the main thread.
    for (int i = 0; i < 4 && !done; ++i)
      if (wl_display_roundtrip_queue(m_display, m_queue) < 0) break;
    xdg_activation_token_v1_destroy(request);
    return token;
  }

  bool activate(const std::string& token, wl_surface* surface) {
    if (!m_activation || token.empty() || !surface) return false;
    xdg_activation_v1_activate(m_activation, token.c_str(), surface);
    wl_display_flush(m_display);
    return true;
  }

 private:
  static void on_global(void* data, wl_registry* registry, uint32_t name, const char* interface,
                        uint32_t) {
    auto* self = static_cast<activation_client*>(data);
    if (!self->m_activation && std::strcmp(interface, xdg_activation_v1_interface.name) == 0)
      self->m_activation = static_cast<xdg_activation_v1*>(
          wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
  }
  static void on_global_remove(void*, wl_registry*, uint32_t) {}
  static constexpr wl_registry_listener registry_listener = {&on_global, &on_global_remove};

  wl_display* m_display;
  wl_event_queue* m_queue = nullptr;
  wl_display* m_wrapper = nullptr;
  wl_registry* m_registry = nullptr;
  xdg_activation_v1* m_activation = nullptr;
};

bool is_wayland(GtkWindow* window) {
  return GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(GTK_WIDGET(window)));
}

}  // namespace
#endif

void present_with_token(GtkWindow* window, std::string_view token) {
  const std::string id(token);
  guint32 time = GDK_CURRENT_TIME;
#ifdef GDK_WINDOWING_WAYLAND
  if (is_wayland(window)) {
    // GDK hands this token to the compositor with the next focus request, the one below.
    if (!id.empty())
      gdk_wayland_display_set_startup_notification_id(gtk_widget_get_display(GTK_WIDGET(window)),
                                                      id.c_str());
    gtk_window_present_with_time(window, time);
    return;
  }
#endif
  if (!id.empty()) {
    // Sets _NET_STARTUP_ID and ends the launch's startup notification; the stamp is the time of
    // the user's action, which focus-stealing prevention compares with the active window's.
    gtk_window_set_startup_id(window, id.c_str());
    if (const auto stamp = startup_id_time(id)) time = *stamp;
  }
  gtk_window_present_with_time(window, time);
}

void request_attention(GtkWindow* window) {
  if (gtk_window_is_active(window)) return;
#ifdef GDK_WINDOWING_WAYLAND
  if (is_wayland(window)) {
    GdkWindow* surface_window = gtk_widget_get_window(GTK_WIDGET(window));
    if (!surface_window) return;
    wl_surface* surface = gdk_wayland_window_get_wl_surface(surface_window);
    activation_client client(
        gdk_wayland_display_get_wl_display(gtk_widget_get_display(GTK_WIDGET(window))));
    client.activate(client.mint_token(surface), surface);
    return;
  }
#endif
  gtk_window_set_urgency_hint(window, TRUE);
}

}  // namespace mirel::gtk
