// Which files an executable may load code from. Built without exceptions or the C++ runtime: the
// launcher links it.
#include "platform/gtk/module_trust_core.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/glib/handle.hpp"

namespace mirel::gtk {

using glib::gchar_ptr;

namespace {

// Empty when root or `user` alone could write `what`, else why not.
gchar_ptr owner_and_mode_problem(const char* what, const struct stat& st, uid_t user) {
  if (st.st_uid != 0 && st.st_uid != user)
    return gchar_ptr(
        g_strdup_printf("%s belongs to user id %lu, neither root nor the user running this "
                        "program",
                        what, static_cast<unsigned long>(st.st_uid)));
  if (st.st_mode & S_IWOTH) return gchar_ptr(g_strdup_printf("%s is writable by every user", what));
  if (st.st_mode & S_IWGRP) return gchar_ptr(g_strdup_printf("%s is writable by its group", what));
  return {};
}

gchar_ptr system_problem(const char* what, int e) {
  return gchar_ptr(g_strdup_printf("%s: %s", what, g_strerror(e)));
}

}  // namespace

gchar_ptr trusted_module_file(const char* path, uid_t user, gchar_ptr& error) {
  error.reset();
  // Judge the file that would actually load, in the folder that actually holds it.
  char* real = ::realpath(path, nullptr);
  if (!real) {
    error = system_problem(path, errno);
    return {};
  }
  gchar_ptr resolved(g_strdup(real));
  std::free(real);

  const int fd = ::open(resolved.get(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  struct stat file {};
  if (fd < 0 || ::fstat(fd, &file) != 0)
    error = system_problem(resolved.get(), errno);
  else if (!S_ISREG(file.st_mode))
    error.reset(g_strdup_printf("%s is not a regular file", resolved.get()));
  else
    error = owner_and_mode_problem(resolved.get(), file, user);
  if (fd >= 0) ::close(fd);

  if (!error) {
    const gchar_ptr folder(g_path_get_dirname(resolved.get()));
    const gchar_ptr what(g_strdup_printf("its folder %s", folder.get()));
    struct stat dir {};
    if (::stat(folder.get(), &dir) != 0)
      error = system_problem(folder.get(), errno);
    else
      error = owner_and_mode_problem(what.get(), dir, user);
  }
  if (error) return {};
  return resolved;
}

}  // namespace mirel::gtk
