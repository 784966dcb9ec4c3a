// Which files an executable may load code from, with GLib alone: the launcher links it too.
#pragma once

#include <sys/types.h>

namespace mirel::gtk {

// The file at `path` with symbolic links resolved (free with g_free), when only root or `user`
// could have put it there: the file is a regular file, and it and the folder holding it are owned
// by root or `user` and writable by neither group nor others. Otherwise null, and `*error` says
// what is wrong (free with g_free).
char* trusted_module_file(const char* path, uid_t user, char** error);

}  // namespace mirel::gtk
