// The desktop's light or dark preference, read from the settings portal.
#include "platform/webkitgtk/appearance_portal.hpp"

#include <gtk/gtk.h>

namespace mirel::gtk {

using glib::adopt_ref;
using glib::gerror_out;
using glib::gvariant_ptr;

namespace {

constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* settings_interface = "org.freedesktop.portal.Settings";
constexpr const char* appearance_namespace = "org.freedesktop.appearance";
constexpr const char* color_scheme_key = "color-scheme";
// The portal's values of color-scheme: 0 no preference, 1 prefer dark, 2 prefer light.
constexpr guint32 prefer_dark = 1, prefer_light = 2;
constexpr const char* prefer_dark_property = "gtk-application-prefer-dark-theme";

void want_dark(bool dark) {
  if (GtkSettings* settings = gtk_settings_get_default())
    g_object_set(settings, prefer_dark_property, dark ? TRUE : FALSE, nullptr);
}

// What GTK's own settings (settings.ini, XSETTINGS) ask for.
bool gtk_wants_dark() {
  gboolean dark = FALSE;
  if (GtkSettings* settings = gtk_settings_get_default())
    g_object_get(settings, prefer_dark_property, &dark, nullptr);
  return dark;
}

}  // namespace

appearance_portal::appearance_portal(toolkit::window_theme theme)
    : m_gtk_default(gtk_wants_dark()) {
  if (theme != toolkit::window_theme::system) {
    want_dark(theme == toolkit::window_theme::dark);
    return;
  }
  m_cancellable = adopt_ref(g_cancellable_new());
  g_bus_get(G_BUS_TYPE_SESSION, m_cancellable.get(), &on_bus, this);
}

appearance_portal::~appearance_portal() {
  if (m_cancellable) g_cancellable_cancel(m_cancellable.get());
  if (m_subscription) g_dbus_connection_signal_unsubscribe(m_bus.get(), m_subscription);
}

void appearance_portal::connected(GDBusConnection* bus) {
  m_bus = adopt_ref(bus);
  // Subscribed before the first read, so a change between the two is not lost.
  m_subscription = g_dbus_connection_signal_subscribe(
      bus, portal_name, settings_interface, "SettingChanged", portal_path, appearance_namespace,
      G_DBUS_SIGNAL_FLAGS_NONE, &on_setting_changed, this, nullptr);
  read("ReadOne");
}

void appearance_portal::read(const char* method) {
  g_dbus_connection_call(m_bus.get(), portal_name, portal_path, settings_interface, method,
                         g_variant_new("(ss)", appearance_namespace, color_scheme_key),
                         G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, m_cancellable.get(),
                         g_str_equal(method, "ReadOne") ? &on_read_one : &on_read, this);
}

void appearance_portal::apply(GVariant* value) {
  // Read, the older method, wraps the value in one more variant.
  gvariant_ptr inner(g_variant_ref(value));
  while (g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_VARIANT))
    inner = gvariant_ptr(g_variant_get_variant(inner.get()));
  if (!g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_UINT32)) return;
  const guint32 scheme = g_variant_get_uint32(inner.get());
  want_dark(scheme == prefer_dark || (scheme != prefer_light && m_gtk_default));
}

void appearance_portal::on_bus(GObject*, GAsyncResult* result, gpointer self) {
  gerror_out error;
  GDBusConnection* bus = g_bus_get_finish(result, &error);
  // Cancelled (this is gone) or no session bus: nothing to follow.
  if (!bus) return;
  static_cast<appearance_portal*>(self)->connected(bus);
}

void appearance_portal::on_read_one(GObject* source, GAsyncResult* result, gpointer self) {
  gerror_out error;
  gvariant_ptr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error));
  if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  auto* portal = static_cast<appearance_portal*>(self);
  if (!reply) {
    // A portal older than ReadOne answers Read; where there is no portal at all, Read fails too
    // and GTK's default stays.
    if (g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD))
      portal->read("Read");
    return;
  }
  gvariant_ptr value(g_variant_get_child_value(reply.get(), 0));
  portal->apply(value.get());
}

void appearance_portal::on_read(GObject* source, GAsyncResult* result, gpointer self) {
  gerror_out error;
  gvariant_ptr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error));
  if (!reply) return;
  gvariant_ptr value(g_variant_get_child_value(reply.get(), 0));
  static_cast<appearance_portal*>(self)->apply(value.get());
}

void appearance_portal::on_setting_changed(GDBusConnection*, const gchar*, const gchar*,
                                           const gchar*, const gchar*, GVariant* parameters,
                                           gpointer self) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
  const gchar* key = nullptr;
  gvariant_ptr value;
  g_variant_get(parameters, "(&s&sv)", nullptr, &key, value.out());
  if (g_strcmp0(key, color_scheme_key) != 0) return;
  static_cast<appearance_portal*>(self)->apply(value.get());
}

}  // namespace mirel::gtk
