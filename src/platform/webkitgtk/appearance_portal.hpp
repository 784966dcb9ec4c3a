// The desktop's light or dark preference, read from the settings portal, for the windows and their
// pages. GTK 3 does not follow it by itself.
#pragma once

#include <gio/gio.h>

#include "platform/glib/handle.hpp"
#include "toolkit/config.hpp"

namespace mirel::gtk {

// Main thread only; one per process, after gtk_init. With `theme` light or dark that choice holds
// and the portal is not asked. With system, `org.freedesktop.appearance` `color-scheme` decides,
// now and whenever it changes: "prefer dark" makes GTK's dark variant wanted
// (gtk-application-prefer-dark-theme), which the windows' frames and WebKit's
// prefers-color-scheme follow; "prefer light" the light one; "no preference" what GTK's own
// settings asked for before. Without a portal GTK's setting stays, and nothing warns.
class appearance_portal {
 public:
  explicit appearance_portal(toolkit::window_theme theme);
  ~appearance_portal();
  appearance_portal(const appearance_portal&) = delete;
  appearance_portal& operator=(const appearance_portal&) = delete;

 private:
  void connected(GDBusConnection* bus);
  void read(const char* method);
  void apply(GVariant* value);

  static void on_bus(GObject* source, GAsyncResult* result, gpointer self);
  static void on_read_one(GObject* source, GAsyncResult* result, gpointer self);
  static void on_read(GObject* source, GAsyncResult* result, gpointer self);
  static void on_setting_changed(GDBusConnection* bus, const gchar* sender, const gchar* path,
                                 const gchar* interface, const gchar* signal, GVariant* parameters,
                                 gpointer self);

  // Cancelled when this goes, so no answer reaches it afterwards.
  glib::gobject_ptr<GCancellable> m_cancellable;
  // What GTK's own settings asked for when the shell started, for "no preference".
  bool m_gtk_default = false;
  glib::gobject_ptr<GDBusConnection> m_bus;
  guint m_subscription = 0;
};

}  // namespace mirel::gtk
