// Which files the executable may load code from.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "common/result.hpp"

namespace mirel::gtk {

// The file at `path` with symbolic links resolved, when only root or `user` could have put it
// there: the file is a regular file, and it and the folder holding it are owned by root or
// `user` and writable by neither group nor others. Otherwise an error that says what is wrong.
result<std::string> trusted_module_path(std::string_view path, uid_t user);

}  // namespace mirel::gtk
