// Which files an executable may load code from, with GLib alone: the launcher links it too.
#pragma once

#include <sys/types.h>

#include "platform/glib/handle.hpp"

namespace mirel::gtk {

// The file at `path` with symbolic links resolved, when only root or `user` could have put it
// there: the file is a regular file, and it and the folder holding it are owned by root or `user`
// and writable by neither group nor others. Otherwise empty, and `error` says what is wrong.
glib::gchar_ptr trusted_module_file(const char* path, uid_t user, glib::gchar_ptr& error);

}  // namespace mirel::gtk
