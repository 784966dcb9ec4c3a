// Which files an executable may load code from, and loading exactly the file that was judged, with
// GLib alone: the launcher links it too.
#pragma once

#include <sys/types.h>

#include <utility>

#include "platform/glib/handle.hpp"

namespace mirel::linux_sys {

// One open file descriptor, closed when this dies or is reset.
class file_descriptor {
 public:
  file_descriptor() noexcept = default;
  explicit file_descriptor(int fd) noexcept : m_fd(fd) {}
  ~file_descriptor() { reset(); }
  file_descriptor(file_descriptor&& other) noexcept : m_fd(other.release()) {}
  file_descriptor& operator=(file_descriptor&& other) noexcept {
    reset(other.release());
    return *this;
  }
  file_descriptor(const file_descriptor&) = delete;
  file_descriptor& operator=(const file_descriptor&) = delete;

  void reset(int fd = -1) noexcept;
  // Gives up ownership without closing.
  [[nodiscard]] int release() noexcept;
  int get() const noexcept { return m_fd; }
  explicit operator bool() const noexcept { return m_fd >= 0; }

 private:
  int m_fd = -1;
};

// The file at the absolute `path`, opened once for reading, when only root or `user` could have put
// it there, as OpenSSH judges `authorized_keys`: it is a regular file, and it and every folder from
// `/` down to it are owned by root or `user` and writable by neither group nor others (a sticky
// folder such as /tmp included). Each folder is opened relative to the one before, so the folders
// judged are the ones the file was found through. A symbolic link on the way is followed when it is
// owned by root or `user` (its target's folders are judged in turn); the last component is never
// followed. Otherwise an empty descriptor, and `error` says what is wrong.
file_descriptor open_trusted_file(const char* path, uid_t user, glib::gchar_ptr& error);

// A shared object loaded from the very file open_trusted_file judged (through its descriptor's
// name under /proc, so no later change on the way to `path` matters). Unloaded, then its
// descriptor closed, when this dies, unless kept.
class trusted_module {
 public:
  trusted_module() noexcept = default;
  trusted_module(void* handle, file_descriptor file) noexcept
      : m_handle(handle), m_file(std::move(file)) {}
  ~trusted_module() { reset(); }
  trusted_module(trusted_module&& other) noexcept;
  trusted_module& operator=(trusted_module&& other) noexcept;
  trusted_module(const trusted_module&) = delete;
  trusted_module& operator=(const trusted_module&) = delete;

  // Unloads the module, then closes its descriptor; a kept module and its descriptor stay.
  void reset() noexcept;
  // The module's symbol `name`, or null.
  void* symbol(const char* name) const noexcept;
  // Keeps the module, and its descriptor, for the rest of the process. The loader knows a module by
  // the name it was loaded from and hands the loaded one back for that name, so the descriptor's
  // number must not name another file while the module is loaded.
  void keep() noexcept { m_kept = true; }
  explicit operator bool() const noexcept { return m_handle != nullptr; }

 private:
  void* m_handle = nullptr;
  file_descriptor m_file;
  bool m_kept = false;
};

// The shared object in `file`, which open_trusted_file opened from `path` (named in messages),
// loaded from that very file: symbols bound now and kept local to the module. Otherwise empty, and
// `error` says what is wrong.
trusted_module load_module(file_descriptor file, const char* path, glib::gchar_ptr& error);

// The shared object at `path`, when open_trusted_file accepts it, loaded with load_module.
trusted_module load_trusted_module(const char* path, uid_t user, glib::gchar_ptr& error);

}  // namespace mirel::linux_sys
