// Which files an executable may load code from, and loading exactly the file that was judged. Built
// without exceptions or the C++ runtime: the launcher links it.
#include "platform/linux/module_trust_core.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <glib.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/glib/handle.hpp"

namespace mirel::linux_sys {

using glib::gchar_ptr;

namespace {

// As many symbolic links as the kernel itself follows in one lookup.
constexpr int max_links = 40;

gchar_ptr owner_problem(const char* what, const struct stat& st, uid_t user) {
  if (st.st_uid != 0 && st.st_uid != user)
    return gchar_ptr(
        g_strdup_printf("%s belongs to user id %lu, neither root nor the user running this "
                        "program",
                        what, static_cast<unsigned long>(st.st_uid)));
  return {};
}

// Empty when root or `user` alone could write `what`, else why not.
gchar_ptr owner_and_mode_problem(const char* what, const struct stat& st, uid_t user) {
  if (auto problem = owner_problem(what, st, user)) return problem;
  if (st.st_mode & S_IWOTH) return gchar_ptr(g_strdup_printf("%s is writable by every user", what));
  if (st.st_mode & S_IWGRP) return gchar_ptr(g_strdup_printf("%s is writable by its group", what));
  return {};
}

// The same for a folder on the way, except that a sticky one (such as /tmp) may be shared: others
// can add names there but never rename or remove one they do not own, and every name below it is
// judged in turn, so a tree built under /tmp stays loadable.
gchar_ptr folder_problem(const char* what, const struct stat& st, uid_t user) {
  if (st.st_mode & S_ISVTX) return owner_problem(what, st, user);
  return owner_and_mode_problem(what, st, user);
}

gchar_ptr system_problem(const char* what, int e) {
  return gchar_ptr(g_strdup_printf("%s: %s", what, g_strerror(e)));
}

// The path of `name` in the folder at `folder`, as the walk has resolved it so far: for messages.
gchar_ptr child_path(const char* folder, const char* name) {
  if (std::strcmp(name, ".") == 0) return gchar_ptr(g_strdup(folder));
  if (std::strcmp(name, "..") == 0) return gchar_ptr(g_path_get_dirname(folder));
  return gchar_ptr(g_build_filename(folder, name, nullptr));
}

// Opens `/` as the folder the walk starts from (again, after an absolute link), when it passes.
bool enter_root(file_descriptor& folder, gchar_ptr& where, uid_t user, gchar_ptr& error) {
  folder.reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  where.reset(g_strdup("/"));
  struct stat st {};
  if (!folder || ::fstat(folder.get(), &st) != 0) {
    error = system_problem("/", errno);
    return false;
  }
  error = folder_problem("the folder /", st, user);
  return !error;
}

// Takes one step from `folder` into its entry `name`, which is not the last component: into a
// folder that passes, or along a symbolic link that passes (its target then comes before `rest`).
bool step(file_descriptor& folder, gchar_ptr& where, const char* name, gchar_ptr& rest, int& links,
          uid_t user, gchar_ptr& error) {
  gchar_ptr path = child_path(where.get(), name);
  file_descriptor entry(::openat(folder.get(), name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!entry || ::fstat(entry.get(), &st) != 0) {
    error = system_problem(path.get(), errno);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    const gchar_ptr what(g_strdup_printf("the folder %s", path.get()));
    error = folder_problem(what.get(), st, user);
    if (error) return false;
    folder = std::move(entry);
    where = std::move(path);
    return true;
  }
  if (!S_ISLNK(st.st_mode)) {
    error.reset(g_strdup_printf("%s is not a folder", path.get()));
    return false;
  }
  // A link cannot be changed in place, only replaced by whoever may write its folder, which has
  // passed; its owner must still be one of ours.
  const gchar_ptr what(g_strdup_printf("the link %s", path.get()));
  error = owner_problem(what.get(), st, user);
  if (error) return false;
  if (++links > max_links) {
    error = system_problem(path.get(), ELOOP);
    return false;
  }
  char target[4096];
  const ssize_t n = ::readlinkat(entry.get(), "", target, sizeof target);
  if (n < 0 || static_cast<size_t>(n) >= sizeof target) {
    error = system_problem(path.get(), n < 0 ? errno : ENAMETOOLONG);
    return false;
  }
  target[n] = '\0';
  rest.reset(g_strconcat(target, "/", rest.get(), nullptr));
  return target[0] != '/' || enter_root(folder, where, user, error);
}

// The name the loader is given for `fd`: /proc/<pid>/fd/<fd>, the same file as /proc/self/fd/<fd>
// in this process, but one a debugger reading the module's name from outside opens as this
// process's descriptor (gdb, given /proc/self/fd/<fd>, reads its own descriptor, and may wait on
// it for ever). /proc/self/fd/<fd> when /proc shows another process's ids than ours.
void descriptor_name(int fd, char (&name)[64]) {
  char self[32];
  const ssize_t n = ::readlink("/proc/self", self, sizeof self - 1);
  const long pid = static_cast<long>(::getpid());
  if (n > 0) self[n] = '\0';
  if (n > 0 && g_ascii_strtoll(self, nullptr, 10) == pid)
    g_snprintf(name, sizeof name, "/proc/%ld/fd/%d", pid, fd);
  else
    g_snprintf(name, sizeof name, "/proc/self/fd/%d", fd);
}

}  // namespace

void file_descriptor::reset(int fd) noexcept {
  const int old = std::exchange(m_fd, fd);
  if (old >= 0) ::close(old);
}

int file_descriptor::release() noexcept { return std::exchange(m_fd, -1); }

file_descriptor open_trusted_file(const char* path, uid_t user, gchar_ptr& error) {
  error.reset();
  if (!path || path[0] != '/') {
    error.reset(g_strdup_printf("%s is not an absolute path", path ? path : "(none)"));
    return {};
  }
  file_descriptor folder;
  gchar_ptr where;
  if (!enter_root(folder, where, user, error)) return {};
  // What is left to walk, relative to `folder`.
  gchar_ptr rest(g_strdup(path));
  int links = 0;
  for (;;) {
    const char* start = rest.get();
    while (*start == '/') ++start;
    const char* end = std::strchr(start, '/');
    const gchar_ptr name(end ? g_strndup(start, static_cast<gsize>(end - start)) : g_strdup(start));
    const char* after = end ? end : start + std::strlen(start);
    while (*after == '/') ++after;
    if (*name.get() == '\0') {
      error.reset(g_strdup_printf("%s is not a regular file", where.get()));
      return {};
    }
    if (*after != '\0') {
      gchar_ptr remaining(g_strdup(after));
      if (!step(folder, where, name.get(), remaining, links, user, error)) return {};
      rest = std::move(remaining);
      continue;
    }

    // The last component: never through a link, and never blocking on something not a file.
    const gchar_ptr file_path = child_path(where.get(), name.get());
    file_descriptor file(
        ::openat(folder.get(), name.get(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file) {
      const int e = errno;
      if (e == ELOOP)
        error.reset(
            g_strdup_printf("%s is a symbolic link, which is not followed here", file_path.get()));
      else
        error = system_problem(file_path.get(), e);
      return {};
    }
    struct stat st {};
    if (::fstat(file.get(), &st) != 0) {
      error = system_problem(file_path.get(), errno);
      return {};
    }
    if (!S_ISREG(st.st_mode)) {
      error.reset(g_strdup_printf("%s is not a regular file", file_path.get()));
      return {};
    }
    error = owner_and_mode_problem(file_path.get(), st, user);
    if (error) return {};
    return file;
  }
}

trusted_module::trusted_module(trusted_module&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr)),
      m_file(std::move(other.m_file)),
      m_kept(std::exchange(other.m_kept, false)) {}

trusted_module& trusted_module::operator=(trusted_module&& other) noexcept {
  if (this != &other) {
    reset();
    m_handle = std::exchange(other.m_handle, nullptr);
    m_file = std::move(other.m_file);
    m_kept = std::exchange(other.m_kept, false);
  }
  return *this;
}

void trusted_module::reset() noexcept {
  if (m_kept) {
    (void)m_file.release();
  } else {
    if (m_handle) ::dlclose(m_handle);
    m_file.reset();
  }
  m_handle = nullptr;
  m_kept = false;
}

void* trusted_module::symbol(const char* name) const noexcept {
  return m_handle ? ::dlsym(m_handle, name) : nullptr;
}

trusted_module load_module(file_descriptor file, const char* path, gchar_ptr& error) {
  error.reset();
  if (!file) {
    error.reset(g_strdup_printf("%s was not opened", path));
    return {};
  }
  char name[64];
  descriptor_name(file.get(), name);
  // The loader hands back a module already loaded under the same name instead of reading the file:
  // one loaded from an earlier descriptor of this number that was closed while it stayed would
  // stand in for the file judged here.
  void* loaded = ::dlopen(name, RTLD_LAZY | RTLD_NOLOAD);
  (void)::dlerror();  // a file not loaded yet is no error
  if (loaded) {
    struct link_map* map = nullptr;
    const bool stale =
        ::dlinfo(loaded, RTLD_DI_LINKMAP, &map) == 0 && map && std::strcmp(map->l_name, name) == 0;
    ::dlclose(loaded);
    if (stale) {
      error.reset(
          g_strdup_printf("%s cannot be loaded: another module is loaded as %s", path, name));
      return {};
    }
  }
  void* handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    error.reset(g_strdup_printf("the loader failed on %s: %s", path, why ? why : "unknown error"));
    return {};
  }
  return trusted_module(handle, std::move(file));
}

trusted_module load_trusted_module(const char* path, uid_t user, gchar_ptr& error) {
  file_descriptor file = open_trusted_file(path, user, error);
  if (!file) return {};
  return load_module(std::move(file), path, error);
}

}  // namespace mirel::linux_sys
