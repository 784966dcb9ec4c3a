// Where the shell's processes keep their libraries' caches: a folder of the shell's own, since
// WebKit binds that folder read-write into the sandboxed web process. GLib alone: the launcher
// links it.
#pragma once

#include "platform/glib/handle.hpp"

namespace mirel::linux_sys {

// The user's cache folder, named as GLib names it: `xdg_cache_home` (the variable's value, null
// when unset) when not empty, else ".cache" in `home`.
glib::gchar_ptr user_cache_folder(const char* xdg_cache_home, const char* home);

// The folder for the caches of the shell's processes' libraries (fonts, shaders, media plug-ins):
// inside the shell's own cache folder `user_cache`/`app_id`, beside the page's storage there and
// not holding it, so the web process that sees this folder cannot touch the page's HTTP cache or
// its HSTS records.
glib::gchar_ptr library_cache_folder(const char* user_cache, const char* app_id);

// Points this process's cache folder (XDG_CACHE_HOME) at library_cache_folder() and returns the
// user's. Call it first in main(): GLib keeps the first answer it gives for the cache folder, and
// changing the environment is safe only while no other thread runs.
glib::gchar_ptr confine_caches(const char* app_id);

}  // namespace mirel::linux_sys
