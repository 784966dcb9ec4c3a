// Which files an executable may load code from: owner and write access of a module and of every
// folder above it, links on the way, and that the file loaded is the file that was judged.
#include "platform/linux/module_trust_core.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdio.h>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/glib/handle.hpp"

namespace mirel::linux_sys {
namespace {

namespace fs = std::filesystem;

constexpr uid_t stranger = 4242;

// A private folder (0700) per case, removed afterwards. It lies in the build tree, whose folders
// pass the check, as the shell's own modules need; /tmp, which everyone may write, would not.
class scratch {
 public:
  scratch() {
    std::string pattern = std::string(MIREL_TRUST_SCRATCH) + "/module-trust.XXXXXX";
    m_root = ::mkdtemp(pattern.data()) ? pattern : "";
    EXPECT_FALSE(m_root.empty());
  }
  ~scratch() {
    std::error_code ignored;
    fs::remove_all(m_root, ignored);
  }
  scratch(const scratch&) = delete;
  scratch& operator=(const scratch&) = delete;

  // The folder `name` (with its parents), of mode `mode`.
  std::string folder(const std::string& name, mode_t mode = 0755) {
    const std::string dir = m_root + "/" + name;
    fs::create_directories(dir);
    ::chmod(dir.c_str(), mode);
    return dir;
  }
  // A folder `name` holding `libx.so`, both with the usual modes.
  std::string module(const std::string& name) {
    const std::string file = folder(name) + "/libx.so";
    std::ofstream(file) << "code";
    ::chmod(file.c_str(), 0644);
    return file;
  }
  // A copy of the built module `from` at `name`, of mode `mode`.
  std::string copy(const char* from, const std::string& name, mode_t mode) {
    const std::string file = m_root + "/" + name;
    fs::copy_file(from, file);
    ::chmod(file.c_str(), mode);
    return file;
  }
  std::string link(const std::string& target, const std::string& name) {
    const std::string at = m_root + "/" + name;
    fs::create_symlink(target, at);
    return at;
  }
  const std::string& root() const { return m_root; }

 private:
  std::string m_root;
};

std::string parent(const std::string& path) { return fs::path(path).parent_path().string(); }

struct trust_case {
  const char* name;
  bool needs_root;  // changes owners
  // Prepares the scratch folder; returns the path to check.
  std::function<std::string(scratch&)> prepare;
  uid_t user;
  // Empty: trusted, and the file opened is the one the path names. Otherwise a part of the error.
  std::string refusal;
};

const std::vector<trust_case> trust_cases = {
    {"ours, 0644 in 0755", false, [](scratch& s) { return s.module("ok"); }, ::getuid(), ""},
    {"read-only for everyone", false,
     [](scratch& s) {
       const auto f = s.module("ro");
       ::chmod(f.c_str(), 0444);
       return f;
     },
     ::getuid(), ""},
    {"file writable by its group", false,
     [](scratch& s) {
       const auto f = s.module("g");
       ::chmod(f.c_str(), 0664);
       return f;
     },
     ::getuid(), "libx.so is writable by its group"},
    {"file writable by everyone", false,
     [](scratch& s) {
       const auto f = s.module("o");
       ::chmod(f.c_str(), 0646);
       return f;
     },
     ::getuid(), "libx.so is writable by every user"},
    {"folder writable by its group", false,
     [](scratch& s) {
       const auto f = s.module("dg");
       ::chmod(parent(f).c_str(), 0775);
       return f;
     },
     ::getuid(), "/dg is writable by its group"},
    // Others may add names to a sticky folder but not move ours: a tree under /tmp loads.
    {"folder writable by everyone, sticky", false,
     [](scratch& s) {
       const auto f = s.module("dt");
       ::chmod(parent(f).c_str(), 01777);
       return f;
     },
     ::getuid(), ""},
    {"a folder, not a file", false, [](scratch& s) { return parent(s.module("dir")); }, ::getuid(),
     "/dir is not a regular file"},
    {"a pipe, not a file (and not waited on)", false,
     [](scratch& s) {
       const auto f = s.folder("fifo") + "/libx.so";
       EXPECT_EQ(::mkfifo(f.c_str(), 0644), 0);
       return f;
     },
     ::getuid(), "/fifo/libx.so is not a regular file"},
    {"missing", false, [](scratch& s) { return s.root() + "/nothing/libx.so"; }, ::getuid(),
     "No such file or directory"},
    {"not an absolute path", false, [](scratch&) { return std::string("lib/libx.so"); }, ::getuid(),
     "lib/libx.so is not an absolute path"},

    // Every folder above the module counts, up to /.
    {"a folder above writable by everyone", false,
     [](scratch& s) {
       s.folder("shared", 0777);
       return s.module("shared/mods/x");
     },
     ::getuid(), "/shared is writable by every user"},
    {"a folder above writable by its group", false,
     [](scratch& s) {
       s.folder("team", 0775);
       return s.module("team/a/b");
     },
     ::getuid(), "/team is writable by its group"},
    {"a folder above like /tmp: sticky, writable by everyone", false,
     [](scratch& s) {
       s.folder("tmp", 01777);
       return s.module("tmp/mirel");
     },
     ::getuid(), ""},
    {"a sticky folder above of another user", true,
     [](scratch& s) {
       const auto f = s.module("tmp2/mirel");
       EXPECT_EQ(::chown((s.root() + "/tmp2").c_str(), stranger, stranger), 0);
       EXPECT_EQ(::chmod((s.root() + "/tmp2").c_str(), 01777), 0);
       return f;
     },
     ::getuid(), "/tmp2 belongs to user id 4242"},
    {"a path back through ..", false,
     [](scratch& s) {
       s.module("up/ok");
       s.folder("up/other");
       return s.root() + "/up/other/../ok/libx.so";
     },
     ::getuid(), ""},

    // Links: never the module itself; on the way, only as far as their targets pass.
    {"a link to a trusted file, in a trusted folder", false,
     [](scratch& s) {
       const auto f = s.module("target");
       s.folder("links");
       return s.link(f, "links/libx.so");
     },
     ::getuid(), "/links/libx.so is a symbolic link, which is not followed"},
    {"a link in a shared folder to a file in the user's own folder", false,
     [](scratch& s) {
       const auto f = s.module("Downloads");
       s.folder("shared", 0777);
       return s.link(f, "shared/libx.so");
     },
     ::getuid(), "/shared is writable by every user"},
    {"a link to a file in a folder its group may write", false,
     [](scratch& s) {
       const auto f = s.module("loose");
       ::chmod(parent(f).c_str(), 0770);
       s.folder("links");
       return s.link(f, "links/libx.so");
     },
     ::getuid(), "is a symbolic link"},
    {"a folder through a relative link in a trusted folder", false,
     [](scratch& s) {
       s.module("real/mods");
       s.folder("links");
       return s.link("../real/mods", "links/mods") + "/libx.so";
     },
     ::getuid(), ""},
    {"a folder through an absolute link in a trusted folder", false,
     [](scratch& s) {
       const auto f = s.module("real/mods");
       s.folder("links");
       return s.link(parent(f), "links/mods") + "/libx.so";
     },
     ::getuid(), ""},
    {"a folder through a link whose target lies under a folder its group may write", false,
     [](scratch& s) {
       s.folder("loose", 0775);
       const auto f = s.module("loose/mods");
       s.folder("links");
       return s.link(parent(f), "links/mods") + "/libx.so";
     },
     ::getuid(), "/loose is writable by its group"},
    {"a folder through a link in a folder everyone may write", false,
     [](scratch& s) {
       const auto f = s.module("real/mods");
       s.folder("shared", 0777);
       return s.link(parent(f), "shared/mods") + "/libx.so";
     },
     ::getuid(), "/shared is writable by every user"},
    {"links in a loop", false,
     [](scratch& s) {
       s.folder("loop");
       s.link("b", "loop/a");
       s.link("a", "loop/b");
       return s.root() + "/loop/a/libx.so";
     },
     ::getuid(), "/loop/a: Too many levels of symbolic links"},

    // Owners.
    {"file of another user", true,
     [](scratch& s) {
       const auto f = s.module("theirs");
       EXPECT_EQ(::chown(f.c_str(), stranger, stranger), 0);
       return f;
     },
     ::getuid(), "libx.so belongs to user id 4242"},
    {"folder of another user", true,
     [](scratch& s) {
       const auto f = s.module("their-dir");
       EXPECT_EQ(::chown(parent(f).c_str(), stranger, stranger), 0);
       return f;
     },
     ::getuid(), "/their-dir belongs to user id 4242"},
    {"a folder above of another user", true,
     [](scratch& s) {
       const auto f = s.module("their-tree/ours");
       EXPECT_EQ(::chown((s.root() + "/their-tree").c_str(), stranger, stranger), 0);
       return f;
     },
     ::getuid(), "/their-tree belongs to user id 4242"},
    {"a link on the way of another user", true,
     [](scratch& s) {
       const auto f = s.module("real/mods");
       s.folder("links");
       const auto l = s.link(parent(f), "links/mods");
       EXPECT_EQ(::lchown(l.c_str(), stranger, stranger), 0);
       return l + "/libx.so";
     },
     ::getuid(), "the link " + std::string(MIREL_TRUST_SCRATCH)},
    {"the running user's own file", true,
     [](scratch& s) {
       const auto f = s.module("mine");
       EXPECT_EQ(::chown(f.c_str(), stranger, stranger), 0);
       EXPECT_EQ(::chown(parent(f).c_str(), stranger, stranger), 0);
       return f;
     },
     stranger, ""},
    {"root's file for another user", true, [](scratch& s) { return s.module("roots"); }, stranger,
     ""},
};

// One row: its assertions end the row, not the table.
void check(const trust_case& c) {
  scratch s;
  const std::string path = c.prepare(s);
  glib::gchar_ptr error;
  const file_descriptor file = open_trusted_file(path.c_str(), c.user, error);
  if (c.refusal.empty()) {
    ASSERT_TRUE(file) << error.get();
    EXPECT_FALSE(error);
    struct stat opened {};
    struct stat named {};
    ASSERT_EQ(::fstat(file.get(), &opened), 0);
    ASSERT_EQ(::stat(path.c_str(), &named), 0);
    EXPECT_EQ(opened.st_dev, named.st_dev);
    EXPECT_EQ(opened.st_ino, named.st_ino);
  } else {
    EXPECT_FALSE(file) << "opened " << path;
    ASSERT_TRUE(error);
    EXPECT_NE(std::string(error.get()).find(c.refusal), std::string::npos) << error.get();
  }
}

TEST(open_trusted_file, accepts_only_files_that_root_or_the_user_alone_could_put_there) {
  for (const auto& c : trust_cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_root && ::geteuid() != 0) {
      std::printf("skipped without root: %s\n", c.name);
      continue;
    }
    check(c);
  }
}

using which_function = int (*)();

// Which of the two fixture modules `module` is: 1 for the judged one, 2 for the planted one.
int which(const trusted_module& module) {
  const auto f = reinterpret_cast<which_function>(module.symbol("mirel_fixture_which"));
  return f ? f() : 0;
}

TEST(load_trusted_module, loads_the_file_judged_and_keeps_it_apart_from_the_next) {
  scratch s;
  s.folder("mods");
  const auto judged = s.copy(MIREL_TRUST_FIXTURE_JUDGED, "mods/libjudged.so", 0644);
  const auto planted = s.copy(MIREL_TRUST_FIXTURE_PLANTED, "mods/libplanted.so", 0644);
  glib::gchar_ptr error;
  trusted_module first = load_trusted_module(judged.c_str(), ::getuid(), error);
  ASSERT_TRUE(first) << error.get();
  EXPECT_EQ(which(first), 1);
  // Loaded while the first stays: each is its own module, under its own descriptor's name.
  trusted_module second = load_trusted_module(planted.c_str(), ::getuid(), error);
  ASSERT_TRUE(second) << error.get();
  EXPECT_EQ(which(second), 2);
  EXPECT_EQ(which(first), 1);

  ::chmod(planted.c_str(), 0666);
  trusted_module refused = load_trusted_module(planted.c_str(), ::getuid(), error);
  EXPECT_FALSE(refused);
  ASSERT_TRUE(error);
  EXPECT_NE(std::string(error.get()).find("libplanted.so is writable by every user"),
            std::string::npos)
      << error.get();
}

TEST(load_module, refuses_when_another_module_is_loaded_under_the_descriptors_name) {
  scratch s;
  s.folder("mods");
  const auto judged = s.copy(MIREL_TRUST_FIXTURE_JUDGED, "mods/libjudged.so", 0644);
  const auto other = s.copy(MIREL_TRUST_FIXTURE_PLANTED, "mods/libother.so", 0644);
  glib::gchar_ptr error;
  file_descriptor file = open_trusted_file(judged.c_str(), ::getuid(), error);
  ASSERT_TRUE(file) << error.get();
  // Someone loaded another file through this descriptor number earlier and closed it since.
  const std::string name =
      "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(file.get());
  const file_descriptor saved(::dup(file.get()));
  const file_descriptor other_file(::open(other.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(saved);
  ASSERT_TRUE(other_file);
  ASSERT_GE(::dup2(other_file.get(), file.get()), 0);
  const std::unique_ptr<void, int (*)(void*)> earlier(::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL),
                                                      &::dlclose);
  ASSERT_TRUE(earlier) << ::dlerror();
  ASSERT_GE(::dup2(saved.get(), file.get()), 0);

  trusted_module module = load_module(std::move(file), judged.c_str(), error);
  EXPECT_FALSE(module) << "loaded module " << which(module);
  ASSERT_TRUE(error);
  EXPECT_NE(std::string(error.get()).find("another module is loaded as " + name), std::string::npos)
      << error.get();
}

// The attacker of the race: swaps two names with one atomic exchange, so the path loaded always
// names one of the two files. Where fanotify's permission events are open to it (root), it swaps
// exactly when the judged file is opened, before that open returns: it wins every race, so a load
// by path after the check finds the planted file the first time. Elsewhere a thread swaps as fast
// as it can, and such a load mostly finds it within a thousand attempts.
class swapper {
 public:
  swapper(std::string a, std::string b, const std::string& judged)
      : m_a(std::move(a)), m_b(std::move(b)) {
    m_opens.reset(::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC));
    if (m_opens &&
        ::fanotify_mark(m_opens.get(), FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD, judged.c_str()) != 0)
      m_opens.reset();
    m_thread = std::jthread([this](std::stop_token stop) {
      if (m_opens)
        swap_on_open(stop);
      else
        swap_freely(stop);
    });
    while (!m_opens && m_swaps == 0 && !m_failed) std::this_thread::yield();
  }
  ~swapper() {
    m_thread.request_stop();
    if (m_thread.joinable()) m_thread.join();
  }
  swapper(const swapper&) = delete;
  swapper& operator=(const swapper&) = delete;

  bool wins_every_race() const { return static_cast<bool>(m_opens); }
  // Before an attempt: the path names the judged file again, when the swaps wait for its opening.
  void restore(const std::string& path, ino_t judged) {
    struct stat st {};
    if (wins_every_race() && ::stat(path.c_str(), &st) == 0 && st.st_ino != judged) swap();
  }
  long swaps() const { return m_swaps; }
  bool failed() const { return m_failed; }
  int error() const { return m_error; }

 private:
  void swap() {
    if (::renameat2(AT_FDCWD, m_a.c_str(), AT_FDCWD, m_b.c_str(), RENAME_EXCHANGE) == 0)
      ++m_swaps;
    else
      fail(errno);
  }

  void fail(int e) {
    m_error = e;
    m_failed = true;
  }

  void swap_freely(const std::stop_token& stop) {
    while (!stop.stop_requested() && !m_failed) swap();
  }

  // Answers every permission event (an unanswered one would hold its opener forever), swapping
  // before letting the open go on.
  void swap_on_open(const std::stop_token& stop) {
    const std::stop_callback wake(stop, [this] {
      const std::uint64_t one = 1;
      (void)!::write(m_wake.get(), &one, sizeof one);
    });
    pollfd fds[2] = {{m_opens.get(), POLLIN, 0}, {m_wake.get(), POLLIN, 0}};
    while (!stop.stop_requested()) {
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
        fail(errno);
        return;
      }
      if (!(fds[0].revents & POLLIN)) continue;
      alignas(fanotify_event_metadata) char buffer[4096];
      ssize_t left = ::read(m_opens.get(), buffer, sizeof buffer);
      for (auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
           left > 0 && FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
        if (event->mask & FAN_OPEN_PERM) {
          swap();
          const fanotify_response answer{event->fd, FAN_ALLOW};
          (void)!::write(m_opens.get(), &answer, sizeof answer);
        }
        if (event->fd >= 0) ::close(event->fd);
      }
    }
  }

  std::string m_a, m_b;
  file_descriptor m_opens;
  file_descriptor m_wake{::eventfd(0, EFD_CLOEXEC)};
  std::atomic<long> m_swaps{0};
  std::atomic<bool> m_failed{false};
  std::atomic<int> m_error{0};
  std::jthread m_thread;  // last: stopped and joined before the descriptors close
};

// The race: the attacker swaps the judged module (which passes the check) with a planted one
// (which does not: writable by every user) while the path is loaded again and again. A load that
// succeeds must be the judged module, every time.
struct race_case {
  const char* name;
  // Prepares the folders; returns the path loaded and the two names swapped.
  std::function<std::vector<std::string>(scratch&)> prepare;
};

const std::vector<race_case> race_cases = {
    {"the module's folder, swapped through a folder above that everyone may write",
     [](scratch& s) {
       s.folder("shared", 0777);
       s.folder("shared/mods");
       s.folder("shared/planted");
       const auto path = s.copy(MIREL_TRUST_FIXTURE_JUDGED, "shared/mods/libx.so", 0644);
       s.copy(MIREL_TRUST_FIXTURE_PLANTED, "shared/planted/libx.so", 0666);
       return std::vector<std::string>{path, parent(path), s.root() + "/shared/planted"};
     }},
    {"the module itself, swapped in its folder",
     [](scratch& s) {
       s.folder("mods");
       const auto path = s.copy(MIREL_TRUST_FIXTURE_JUDGED, "mods/libx.so", 0644);
       const auto loose = s.copy(MIREL_TRUST_FIXTURE_PLANTED, "mods/planted.so", 0666);
       return std::vector<std::string>{path, path, loose};
     }},
};

TEST(load_trusted_module, never_loads_a_file_swapped_in_after_the_check) {
  for (const auto& c : race_cases) {
    SCOPED_TRACE(c.name);
    scratch s;
    const auto names = c.prepare(s);
    const std::string& path = names[0];
    struct stat judged {};
    ASSERT_EQ(::stat(path.c_str(), &judged), 0);
    swapper attacker(names[1], names[2], path);
    const int attempts = attacker.wins_every_race() ? 50 : 1000;
    int accepted = 0, planted_at = 0;
    for (int attempt = 1; attempt <= attempts && !planted_at && !attacker.failed(); ++attempt) {
      attacker.restore(path, judged.st_ino);
      glib::gchar_ptr error;
      const trusted_module module = load_trusted_module(path.c_str(), ::getuid(), error);
      if (!module) continue;
      ++accepted;
      const int loaded = which(module);
      ASSERT_NE(loaded, 0) << "the module has no mirel_fixture_which";
      if (loaded != 1) planted_at = attempt;
    }
    std::printf("%s: %d of %d attempts loaded, %ld swaps (%s)\n", c.name, accepted, attempts,
                attacker.swaps(),
                attacker.wins_every_race() ? "each as the judged file is opened" : "free-running");
    ASSERT_FALSE(attacker.failed()) << "the attacker failed: " << std::strerror(attacker.error());
    EXPECT_EQ(planted_at, 0) << "the planted module loaded at attempt " << planted_at;
  }
}

}  // namespace
}  // namespace mirel::linux_sys
