// Which cache folder each of the shell's processes uses. Built without exceptions or the C++
// runtime: the launcher links it.
#include "platform/linux/cache_folder.hpp"

#include <glib.h>

namespace mirel::linux_sys {

using glib::gchar_ptr;

namespace {
constexpr const char* variable = "XDG_CACHE_HOME";
}  // namespace

gchar_ptr user_cache_folder(const char* xdg_cache_home, const char* home) {
  // As GLib reads the variable, relative values included, so the page's storage stays where it
  // has always been.
  if (xdg_cache_home && *xdg_cache_home) return gchar_ptr(g_strdup(xdg_cache_home));
  return gchar_ptr(g_build_filename(home, ".cache", nullptr));
}

gchar_ptr sandbox_cache_folder(const char* user_cache, const char* app_id) {
  return gchar_ptr(g_build_filename(user_cache, app_id, "web-process", nullptr));
}

gchar_ptr separate_sandbox_cache(const char* app_id) {
  // A copy: setting the variable may free the value the environment held.
  const gchar_ptr value(g_strdup(g_getenv(variable)));
  // The home folder is asked for only when needed; GLib answers it apart from the cache folder.
  gchar_ptr user =
      user_cache_folder(value.get(), value && *value.get() ? nullptr : g_get_home_dir());
  // WebKit binds GLib's cache folder, and the "fontconfig" folder in it, into the web process's
  // sandbox read-write. Were that the folder this process's own fontconfig and Mesa use, caches
  // the web process wrote there would be opened and mapped out here at the next start.
  const gchar_ptr sandbox = sandbox_cache_folder(user.get(), app_id);
  g_setenv(variable, sandbox.get(), TRUE);
  static_cast<void>(g_get_user_cache_dir());
  // Everything else reads the variable: this process's libraries, the network process and the
  // programs the shell starts keep the user's folder. So does the web process, which inherits it:
  // in its sandbox that folder is absent, so what it writes lasts no longer than the sandbox.
  if (value)
    g_setenv(variable, value.get(), TRUE);
  else
    g_unsetenv(variable);
  return user;
}

}  // namespace mirel::linux_sys
