// Which cache folder each of the shell's processes uses: the user's, named as GLib names it, in the
// environment that this process's libraries and every process it starts read; the sandbox's, as
// GLib's answer, which WebKit gives the web process's sandbox.
#include "platform/linux/cache_folder.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace mirel::linux_sys {
namespace {

struct folder_case {
  const char* name;
  const char* variable;  // XDG_CACHE_HOME, null when unset
  const char* expected;
};

TEST(user_cache_folder, follows_glib_reading_of_the_variable) {
  const folder_case cases[] = {
      {"unset", nullptr, "/home/u/.cache"},
      {"empty", "", "/home/u/.cache"},
      {"set", "/var/cache/u", "/var/cache/u"},
      {"with a trailing slash", "/var/cache/u/", "/var/cache/u/"},
      // GLib takes a relative value as it is; the page's storage has lived there since.
      {"relative", "caches", "caches"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(user_cache_folder(c.variable, "/home/u").get(), c.expected);
  }
}

TEST(sandbox_cache_folder, lies_inside_the_shell_s_own_cache_folder) {
  EXPECT_STREQ(sandbox_cache_folder("/home/u/.cache", "io.example.app").get(),
               "/home/u/.cache/io.example.app/web-process");
}

// GLib keeps its first answer for the cache folder, so each row runs in a child process where
// nothing asked before.
struct separate_case {
  const char* name;
  const char* variable;  // XDG_CACHE_HOME before, null when unset
  const char* user;      // the folder returned, and the one the environment names after
  const char* glib;      // GLib's answer after
};

TEST(separate_sandbox_cache, gives_glib_the_sandbox_s_folder_and_leaves_the_environment) {
  const separate_case cases[] = {
      {"set", "/tmp/user-cache", "/tmp/user-cache", "/tmp/user-cache/io.example.app/web-process"},
      {"unset", nullptr, "/tmp/home/.cache", "/tmp/home/.cache/io.example.app/web-process"},
      {"empty", "", "/tmp/home/.cache", "/tmp/home/.cache/io.example.app/web-process"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          g_setenv("HOME", "/tmp/home", TRUE);
          if (c.variable)
            g_setenv("XDG_CACHE_HOME", c.variable, TRUE);
          else
            g_unsetenv("XDG_CACHE_HOME");
          const auto user = separate_sandbox_cache("io.example.app");
          const char* after = g_getenv("XDG_CACHE_HOME");
          const bool environment_kept =
              c.variable ? after && std::string(after) == c.variable : after == nullptr;
          std::exit(std::string(user.get()) == c.user && environment_kept &&
                            std::string(g_get_user_cache_dir()) == c.glib
                        ? 0
                        : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
}  // namespace mirel::linux_sys
