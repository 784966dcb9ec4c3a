// Which files an executable may load code from. Built without exceptions or the C++ runtime: the
// launcher links it.
#include "platform/gtk/module_trust_core.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace mirel::gtk {

namespace {

// Null when root or `user` alone could write `what`, else why not.
char* owner_and_mode_problem(const char* what, const struct stat& st, uid_t user) {
  if (st.st_uid != 0 && st.st_uid != user)
    return g_strdup_printf(
        "%s belongs to user id %lu, neither root nor the user running this "
        "program",
        what, static_cast<unsigned long>(st.st_uid));
  if (st.st_mode & S_IWOTH) return g_strdup_printf("%s is writable by every user", what);
  if (st.st_mode & S_IWGRP) return g_strdup_printf("%s is writable by its group", what);
  return nullptr;
}

char* system_problem(const char* what, int e) {
  return g_strdup_printf("%s: %s", what, g_strerror(e));
}

}  // namespace

char* trusted_module_file(const char* path, uid_t user, char** error) {
  *error = nullptr;
  // Judge the file that would actually load, in the folder that actually holds it.
  char* real = ::realpath(path, nullptr);
  if (!real) {
    *error = system_problem(path, errno);
    return nullptr;
  }
  char* resolved = g_strdup(real);
  std::free(real);

  const int fd = ::open(resolved, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  struct stat file {};
  if (fd < 0 || ::fstat(fd, &file) != 0)
    *error = system_problem(resolved, errno);
  else if (!S_ISREG(file.st_mode))
    *error = g_strdup_printf("%s is not a regular file", resolved);
  else
    *error = owner_and_mode_problem(resolved, file, user);
  if (fd >= 0) ::close(fd);

  if (!*error) {
    char* folder = g_path_get_dirname(resolved);
    char* what = g_strdup_printf("its folder %s", folder);
    struct stat dir {};
    if (::stat(folder, &dir) != 0)
      *error = system_problem(folder, errno);
    else
      *error = owner_and_mode_problem(what, dir, user);
    g_free(what);
    g_free(folder);
  }
  if (*error) {
    g_free(resolved);
    return nullptr;
  }
  return resolved;
}

}  // namespace mirel::gtk
