// What the process knows of itself on Linux: its program file, its working directory, and threads
// with a stack of a given size.
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/linux/linux_parts.hpp"

namespace mirel::linux_sys {

std::string own_executable() {
  // readlink truncates silently: a result that fills the buffer may be cut short, so grow it
  // until the path fits with room to spare.
  std::string buffer(4096, '\0');
  for (;;) {
    const auto n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n <= 0) return {};
    if (static_cast<std::size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(n));
      break;
    }
    if (buffer.size() >= (std::size_t{1} << 20)) return {};  // no path is this long
    buffer.resize(buffer.size() * 2);
  }
  // After a package upgrade replaced the file, the kernel names the old one "<path> (deleted)";
  // the path itself is where the new program is.
  constexpr std::string_view deleted = " (deleted)";
  if (buffer.ends_with(deleted)) buffer.resize(buffer.size() - deleted.size());
  return buffer;
}

std::string current_directory() {
  std::string buffer(4096, '\0');
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  return buffer;
}

namespace {

struct thread_job {
  std::string name;
  const std::function<void()>* job;
};

void* run_job(void* p) {
  auto* t = static_cast<thread_job*>(p);
  // Linux keeps 15 characters of a thread's name; a longer one would be refused whole.
  pthread_setname_np(pthread_self(), t->name.substr(0, 15).c_str());
  (*t->job)();
  return nullptr;
}

}  // namespace

result<void> run_on_thread(std::size_t stack_bytes, std::string_view name,
                           const std::function<void()>& job) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, stack_bytes);
  thread_job t{std::string(name), &job};
  pthread_t thread;
  if (rc == 0) rc = pthread_create(&thread, &attr, &run_job, &t);
  pthread_attr_destroy(&attr);
  if (rc != 0) return make_error(std::strerror(rc), error_kind::thread_start);
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace mirel::linux_sys
