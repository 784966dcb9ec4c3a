// Which cache folder each of the shell's processes uses. WebKit binds the folder that GLib names as
// the cache folder, read-write, into the sandboxed web process; the libraries of this process
// (fontconfig, Mesa) and every process it starts read the environment instead. GLib alone: the
// launcher links it.
#pragma once

#include "platform/glib/handle.hpp"

namespace mirel::linux_sys {

// The user's cache folder, named as GLib names it: `xdg_cache_home` (the variable's value, null
// when unset) when not empty, else ".cache" in `home`.
glib::gchar_ptr user_cache_folder(const char* xdg_cache_home, const char* home);

// GLib's answer for the cache folder in the shell's process: `user_cache`/`app_id`/"web-process".
// WebKit binds it into the web process's sandbox read-write when it exists, so nothing makes it
// (nor the "sandbox" folder beside it, where earlier versions kept their libraries' caches, which
// is left alone): the web process then gets no cache folder that outlives it, and none of the
// page's storage in the shell's cache folder (its HTTP cache, its HSTS records).
glib::gchar_ptr sandbox_cache_folder(const char* user_cache, const char* app_id);

// Fixes GLib's answer for the cache folder at sandbox_cache_folder() and leaves the environment
// (XDG_CACHE_HOME) as it was, so that what the web process could write is never read by this
// process or by the network process, which inherits the environment. Returns the user's folder.
// Call it first in main(): GLib keeps the first answer it gives, and changing the environment is
// safe only while no other thread runs.
glib::gchar_ptr separate_sandbox_cache(const char* app_id);

}  // namespace mirel::linux_sys
