// The cache folder of the shell's processes. Built without exceptions or the C++ runtime: the
// launcher links it.
#include "platform/linux/cache_folder.hpp"

#include <glib.h>

namespace mirel::linux_sys {

using glib::gchar_ptr;

gchar_ptr user_cache_folder(const char* xdg_cache_home, const char* home) {
  // As GLib reads the variable, relative values included, so the page's storage stays where it
  // has always been.
  if (xdg_cache_home && *xdg_cache_home) return gchar_ptr(g_strdup(xdg_cache_home));
  return gchar_ptr(g_build_filename(home, ".cache", nullptr));
}

gchar_ptr library_cache_folder(const char* user_cache, const char* app_id) {
  return gchar_ptr(g_build_filename(user_cache, app_id, "sandbox", nullptr));
}

gchar_ptr confine_caches(const char* app_id) {
  const char* variable = g_getenv("XDG_CACHE_HOME");
  // The home folder is asked for only when needed; GLib answers it apart from the cache folder.
  gchar_ptr user = user_cache_folder(variable, variable && *variable ? nullptr : g_get_home_dir());
  // WebKit binds the folder GLib names as the cache folder into the web process's sandbox, and
  // the web process inherits the variable: both become the shell's own folder.
  const gchar_ptr own = library_cache_folder(user.get(), app_id);
  g_setenv("XDG_CACHE_HOME", own.get(), TRUE);
  return user;
}

}  // namespace mirel::linux_sys
