// Scheme registration on real files in a private XDG home, checked through GIO's own lookup.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "services/deep_link/scheme_registrar.hpp"
#include "services/deep_link/xdg_desktop_files.hpp"

namespace mirel::services {
namespace {

namespace fs = std::filesystem;

// One private home per test process: GLib reads the XDG variables once and keeps them.
struct xdg_home {
  // The registrar finds its files through the environment, so the constructor points the XDG
  // variables at these folders before a test makes a registrar.
  fs::path root, data, config;
  xdg_home() {
    // The process id keeps test processes that run at the same time out of each other's files.
    root = fs::temp_directory_path() / ("mirel-xdg-" + std::to_string(getpid()));
    data = root / "data";
    config = root / "config";
    // A process that ended early may have left a folder under the same id, so the tree is emptied
    // first.
    fs::remove_all(root);
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    // HOME moves too, so that a path derived from it also stays inside the private tree.
    setenv("HOME", root.c_str(), 1);
  }
  ~xdg_home() { fs::remove_all(root); }
  // A program that exists: the desktop ignores an entry whose program is missing.
  std::string program(std::string_view folder) const {
    // The folder name may hold slashes; create_directories makes each level.
    const auto dir = root / "programs" / std::string(folder);
    fs::create_directories(dir);
    const auto file = dir / "mirel";
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // mode changes.
    std::ofstream(file) << "#!/bin/sh\n";
    // owner_all includes the execute bit, without which the file would not count as a program.
    fs::permissions(file, fs::perms::owner_all);
    return file.string();
  }
  fs::path entry() const { return data / "applications" / std::string(xdg::handler_desktop_id); }
  fs::path mimeapps() const { return config / "mimeapps.list"; }
  // Brings back a home without registrations. The "programs" folder stays, so executables made
  // earlier keep their paths.
  void clear() const {
    fs::remove_all(data);
    fs::remove_all(config);
    fs::remove_all(root / "dotfiles");
  }
};

// The static is built on the first call and removed at normal process exit. Each test calls this
// before it makes a registrar, so the environment is already redirected by then.
const xdg_home& home() {
  static const xdg_home h;
  return h;
}

// A file that cannot be opened reads as an empty string, so comparing contents also fails when the
// file is missing.
std::string read(const fs::path& p) {
  std::stringstream s;
  s << std::ifstream(p).rdbuf();
  return s.str();
}

TEST(xdg_scheme_registrar, registers_into_a_fresh_home_and_gio_follows_it) {
  const auto& h = home();
  h.clear();
  // The folder has a space, a dollar sign, backticks, backslashes and double quotes, characters
  // that need quoting or escaping in a desktop entry's command line. The slash makes it two nested
  // folders.
  const std::string exe = h.program("mirel builds/$1 `x` \\\"q\\\"");
  auto registrar = make_scheme_registrar();
  ASSERT_TRUE(registrar->register_scheme("mirel", exe).ok());

  // The expected text comes from the functions in xdg, so this test checks that their result
  // reaches the right files and leaves the format to them. The empty first argument below stands
  // for a mimeapps.list that did not exist.
  EXPECT_EQ(read(h.entry()), *xdg::url_handler_entry(exe, {"mirel"}));
  EXPECT_EQ(read(h.mimeapps()),
            xdg::with_default_handler("", "x-scheme-handler/mirel", xdg::handler_desktop_id));
  const auto registered = registrar->is_registered("mirel", exe);
  ASSERT_TRUE(registered.ok());
  EXPECT_TRUE(*registered);
  // A registration counts for one scheme and one executable together; changing either gives false,
  // not an error.
  EXPECT_FALSE(*registrar->is_registered("mirel", h.program("elsewhere"))) << "another executable";
  EXPECT_FALSE(*registrar->is_registered("other", exe)) << "another scheme";

  // The desktop's own lookup picks the entry for the scheme.
  GAppInfo* handler = g_app_info_get_default_for_uri_scheme("mirel");
  ASSERT_NE(handler, nullptr) << "GIO finds no handler for mirel:";
  EXPECT_STREQ(g_app_info_get_id(handler), std::string(xdg::handler_desktop_id).c_str());
  // GIO returned a reference that the caller owns, so it is released here.
  g_object_unref(handler);
}

// The user's comment, default browser and added association must survive the registration. The
// file is compared as a whole, so reordered or dropped lines would fail too.
TEST(xdg_scheme_registrar, keeps_the_users_other_associations) {
  const auto& h = home();
  h.clear();
  const std::string exe = h.program("mirel builds/$1 `x` \\\"q\\\"");
  fs::create_directories(h.config);
  const std::string before =
      "# hand-written\n[Default Applications]\ntext/html=firefox.desktop\n\n[Added Associations]\n"
      "text/html=firefox.desktop;\n";
  std::ofstream(h.mimeapps()) << before;
  // Mode 0600 differs from what a newly created file usually gets, so a rewrite that forgot to
  // carry the mode over would be noticed.
  fs::permissions(h.mimeapps(), fs::perms::owner_read | fs::perms::owner_write);

  auto registrar = make_scheme_registrar();
  ASSERT_TRUE(registrar->register_scheme("mirel", exe).ok());
  EXPECT_EQ(read(h.mimeapps()),
            xdg::with_default_handler(before, "x-scheme-handler/mirel", xdg::handler_desktop_id));
  // The mask keeps the nine read, write and execute bits and leaves the special mode bits out of
  // the comparison.
  EXPECT_EQ(fs::status(h.mimeapps()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write)
      << "the file keeps its mode";
  // No temporary file is left beside it.
  for (const auto& f : fs::directory_iterator(h.config))
    EXPECT_EQ(f.path().filename(), "mimeapps.list");
}

// Registration is meant to be repeated at each start, so a second identical call should find both
// files right and leave them in place.
TEST(xdg_scheme_registrar, repeating_at_every_start_rewrites_nothing) {
  const auto& h = home();
  h.clear();
  const std::string exe = h.program("mirel builds/$1 `x` \\\"q\\\"");
  auto registrar = make_scheme_registrar();
  ASSERT_TRUE(registrar->register_scheme("mirel", exe).ok());
  struct stat entry_before {
  }, mimeapps_before{};
  ASSERT_EQ(stat(h.entry().c_str(), &entry_before), 0);
  ASSERT_EQ(stat(h.mimeapps().c_str(), &mimeapps_before), 0);
  ASSERT_TRUE(registrar->register_scheme("mirel", exe).ok());
  struct stat entry_after {
  }, mimeapps_after{};
  ASSERT_EQ(stat(h.entry().c_str(), &entry_after), 0);
  ASSERT_EQ(stat(h.mimeapps().c_str(), &mimeapps_after), 0);
  // Replacing a file by renaming a new one over it gives the path another inode number. Equal
  // numbers mean that the second call replaced neither file.
  EXPECT_EQ(entry_before.st_ino, entry_after.st_ino);
  EXPECT_EQ(mimeapps_before.st_ino, mimeapps_after.st_ino);
}

// Both registrations use the same desktop id, so the second overwrites the entry with the new path
// rather than adding another beside it.
TEST(xdg_scheme_registrar, a_moved_executable_takes_the_entry_over) {
  const auto& h = home();
  h.clear();
  const std::string exe = h.program("mirel builds/$1 `x` \\\"q\\\"");
  auto registrar = make_scheme_registrar();
  ASSERT_TRUE(registrar->register_scheme("mirel", h.program("old place")).ok());
  ASSERT_TRUE(registrar->register_scheme("mirel", exe).ok());
  EXPECT_EQ(read(h.entry()), *xdg::url_handler_entry(exe, {"mirel"}));
  EXPECT_TRUE(*registrar->is_registered("mirel", exe));
}

// Users keep such lists in a dotfiles folder and link to them. Renaming a new file over the link
// would cut that tie, so the write has to land in the target.
TEST(xdg_scheme_registrar, a_symlinked_mimeapps_list_stays_a_link) {
  const auto& h = home();
  h.clear();
  const std::string exe = h.program("mirel builds/$1 `x` \\\"q\\\"");
  fs::create_directories(h.config);
  fs::create_directories(h.root / "dotfiles");
  const auto target = h.root / "dotfiles" / "mimeapps.list";
  std::ofstream(target) << "[Default Applications]\ntext/html=firefox.desktop\n";
  fs::create_symlink(target, h.mimeapps());

  ASSERT_TRUE(make_scheme_registrar()->register_scheme("mirel", exe).ok());
  EXPECT_TRUE(fs::is_symlink(h.mimeapps()));
  // Reading the target directly, not through the link, shows that the new default arrived there.
  EXPECT_TRUE(
      xdg::is_default_handler(read(target), "x-scheme-handler/mirel", xdg::handler_desktop_id));
}

// Each row must fail without leaving either file behind. As the home starts out empty and a failed
// row adds nothing, the rows do not affect one another.
TEST(xdg_scheme_registrar, a_path_that_cannot_be_written_is_an_error) {
  const auto& h = home();
  h.clear();
  const std::string exe = h.program("mirel builds/$1 `x` \\\"q\\\"");
  auto registrar = make_scheme_registrar();
  // The program in the percent row really is created, so its name is the one thing that can make
  // it fail. The other paths fail without any file being made for them.
  const std::vector<std::pair<const char*, std::string>> rows = {
      {"newline in the path", "/opt/bad\npath/mirel"},
      {"relative path", "build/mirel"},
      {"a program that does not exist", "/nonexistent/mirel"},
      // GLib checks the program under its escaped name ("%%"), so it cannot read such an entry;
      // the default is then left alone rather than pointed at an entry nothing opens.
      {"percent sign in the path", h.program("100%u")},
  };
  for (const auto& [name, path] : rows) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(registrar->register_scheme("mirel", path).ok());
    EXPECT_FALSE(fs::exists(h.entry()));
    EXPECT_FALSE(fs::exists(h.mimeapps()));
  }
}

// Removal takes away the desktop entry and the default for this scheme, while the user's text/html
// line stays.
TEST(xdg_scheme_registrar, unregistering_removes_only_ours) {
  const auto& h = home();
  h.clear();
  const std::string exe = h.program("mirel builds/$1 `x` \\\"q\\\"");
  fs::create_directories(h.config);
  std::ofstream(h.mimeapps()) << "[Default Applications]\ntext/html=firefox.desktop\n";
  auto registrar = make_scheme_registrar();
  ASSERT_TRUE(registrar->register_scheme("mirel", exe).ok());
  // The file existed before the registration, so it is edited and kept; the entry was created by
  // the registration and is deleted.
  ASSERT_TRUE(registrar->unregister_scheme("mirel").ok());
  EXPECT_FALSE(fs::exists(h.entry()));
  // The group our registration added stays, empty: harmless, and the file is left as the user
  // may have laid it out.
  EXPECT_EQ(read(h.mimeapps()),
            "[Default Applications]\ntext/html=firefox.desktop\n\n[Added Associations]\n");
  EXPECT_FALSE(*registrar->is_registered("mirel", exe));
}

}  // namespace
}  // namespace mirel::services
