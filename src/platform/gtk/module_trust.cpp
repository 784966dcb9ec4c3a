// Which files the executable may load code from.
#include "platform/gtk/module_trust.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace mirel::gtk {

namespace {

struct free_deleter {
  void operator()(char* p) const noexcept { std::free(p); }
};

class unique_fd {
 public:
  explicit unique_fd(int fd) noexcept : m_fd(fd) {}
  ~unique_fd() {
    if (m_fd >= 0) ::close(m_fd);
  }
  unique_fd(const unique_fd&) = delete;
  unique_fd& operator=(const unique_fd&) = delete;
  int get() const noexcept { return m_fd; }

 private:
  int m_fd;
};

std::string system_error(int e) { return std::strerror(e); }

result<void> check_owner_and_mode(const std::string& what, const struct stat& st, uid_t user) {
  if (st.st_uid != 0 && st.st_uid != user)
    return make_error(what + " belongs to user id " + std::to_string(st.st_uid) +
                      ", neither root nor the user running this program");
  if (st.st_mode & S_IWOTH) return make_error(what + " is writable by every user");
  if (st.st_mode & S_IWGRP) return make_error(what + " is writable by its group");
  return {};
}

}  // namespace

result<std::string> trusted_module_path(std::string_view path, uid_t user) {
  const std::string requested(path);
  // Judge the file that would actually load, in the folder that actually holds it.
  std::unique_ptr<char, free_deleter> real(::realpath(requested.c_str(), nullptr));
  if (!real) return make_error(requested + ": " + system_error(errno));
  std::string resolved(real.get());

  unique_fd fd(::open(resolved.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (fd.get() < 0) return make_error(resolved + ": " + system_error(errno));
  struct stat file {};
  if (::fstat(fd.get(), &file) != 0) return make_error(resolved + ": " + system_error(errno));
  if (!S_ISREG(file.st_mode)) return make_error(resolved + " is not a regular file");
  if (auto r = check_owner_and_mode(resolved, file, user); !r) return r.err();

  const auto slash = resolved.rfind('/');
  const std::string folder = slash == 0 ? "/" : resolved.substr(0, slash);
  struct stat dir {};
  if (::stat(folder.c_str(), &dir) != 0) return make_error(folder + ": " + system_error(errno));
  if (auto r = check_owner_and_mode("its folder " + folder, dir, user); !r) return r.err();
  return resolved;
}

}  // namespace mirel::gtk
