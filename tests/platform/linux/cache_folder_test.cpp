// The cache folder of the shell's processes: named as GLib names the user's, and given to GLib and
// to the programs WebKit starts before anything asks for it.
#include "platform/linux/cache_folder.hpp"

#include <glib.h>
#include <gtest/gtest.h>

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

TEST(library_cache_folder, lies_inside_the_shell_s_own_cache_folder) {
  EXPECT_STREQ(library_cache_folder("/home/u/.cache", "io.example.app").get(),
               "/home/u/.cache/io.example.app/sandbox");
}

// GLib keeps its first answer for the cache folder, so this holds only in a process where nothing
// asked before: nothing else in this test program asks.
TEST(confine_caches, points_glib_and_the_environment_at_the_shell_s_folder) {
  g_setenv("XDG_CACHE_HOME", "/tmp/user-cache", TRUE);
  const auto user = confine_caches("io.example.app");
  EXPECT_STREQ(user.get(), "/tmp/user-cache");
  EXPECT_STREQ(g_getenv("XDG_CACHE_HOME"), "/tmp/user-cache/io.example.app/sandbox");
  EXPECT_STREQ(g_get_user_cache_dir(), "/tmp/user-cache/io.example.app/sandbox");
}

}  // namespace
}  // namespace mirel::linux_sys
