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

#include "platform/glib/handle.hpp"
#include "platform/xdg/desktop_files.hpp"
#include "platform/xdg/scheme_registrar.hpp"

namespace mirel::xdg {
namespace {

namespace fs = std::filesystem;

// One private home per test process: GLib reads the XDG variables once and keeps them.
struct xdg_home {
  // All four paths hang off root, so removing root removes everything a test wrote. The process id
  // in its name keeps test processes that run side by side out of each other's files.
  fs::path root, data, config, state;
  xdg_home() {
    root = fs::temp_directory_path() / ("mirel-xdg-" + std::to_string(getpid()));
    data = root / "data";
    config = root / "config";
    state = root / "state";
    // Process ids are reused, so a run that ended early may have left a folder of the same name
    // behind.
    fs::remove_all(root);
    // The last argument overwrites a value inherited from the real session; with 0 the tests would
    // work on the developer's own lists. This has to come before the first GLib call that reads
    // the variables, so each test that registers inside this process calls home() before it makes
    // a registrar.
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    setenv("HOME", root.c_str(), 1);
  }
  ~xdg_home() { fs::remove_all(root); }
  // A program that exists: the desktop ignores an entry whose program is missing.
  std::string program(std::string_view folder) const {
    // The folder may hold spaces, quotes or a slash: "a/b" gives programs/a/b/mirel. The file name
    // stays the same, so two calls differ by their folder alone, and a repeated call just writes
    // the same script again.
    const auto dir = root / "programs" / std::string(folder);
    fs::create_directories(dir);
    const auto file = dir / "mirel";
    std::ofstream(file) << "#!/bin/sh\n";
    // The execute bit matters: GIO drops an entry whose Exec program it cannot find as an
    // executable.
    fs::permissions(file, fs::perms::owner_all);
    return file.string();
  }
  fs::path entry() const { return data / "applications" / std::string(xdg::handler_desktop_id); }
  fs::path mimeapps() const { return config / "mimeapps.list"; }
  // The link through which the entry names a program whose own path is not plain.
  fs::path link() const { return state / "io.quorvane.desktop" / "url-handler" / "mirel"; }
  // The tests share one home, so each starts by emptying it. The programs folder stays, which
  // keeps paths from earlier program() calls valid. A folder that does not exist is no error for
  // remove_all, and a symlinked mimeapps.list is removed as a link, without following it.
  void clear() const {
    fs::remove_all(data);
    fs::remove_all(config);
    fs::remove_all(state);
    fs::remove_all(root / "dotfiles");
  }
};

// Built on the first call and destroyed at process exit, so the folders GLib has remembered stay
// the right ones for every later test.
const xdg_home& home() {
  static const xdg_home h;
  return h;
}

// A missing file reads as an empty string instead of throwing, so a comparison with the expected
// text fails with a readable difference.
std::string read(const fs::path& p) {
  std::stringstream s;
  s << std::ifstream(p).rdbuf();
  return s.str();
}

TEST(xdg_scheme_registrar, registers_into_a_fresh_home_and_gio_follows_it) {
  const auto& h = home();
  h.clear();
  // Unescaped, the folder is mirel builds/$1 `x` \"q\" and so makes two levels, with a space, a
  // dollar, backticks, backslashes and double quotes on the way: the characters that need escaping
  // in an Exec line.
  const std::string exe = h.program("mirel builds/$1 `x` \\\"q\\\"");
  auto registrar = make_scheme_registrar();
  ASSERT_TRUE(registrar->register_scheme("mirel", exe).ok());

  // The path needs quoting, so the entry names the link to it.
  EXPECT_EQ(read(h.entry()), *xdg::url_handler_entry(h.link().string(), {"mirel"}));
  // read_symlink returns the stored target without resolving it, so this compares the very path
  // that was passed in.
  EXPECT_EQ(fs::read_symlink(h.link()), exe);
  EXPECT_EQ(read(h.mimeapps()),
            xdg::with_default_handler("", "x-scheme-handler/mirel", xdg::handler_desktop_id));
  const auto registered = registrar->is_registered("mirel", exe);
  ASSERT_TRUE(registered.ok());
  EXPECT_TRUE(*registered);
  // Both halves must match for a yes: the entry and the default are in place here, yet another
  // path or another scheme still gets a no.
  EXPECT_FALSE(*registrar->is_registered("mirel", h.program("elsewhere"))) << "another executable";
  EXPECT_FALSE(*registrar->is_registered("other", exe)) << "another scheme";

  // The desktop's own lookup picks the entry for the scheme. GIO learns of changed folders from
  // file monitors whose events reach it through the main context: let those in and ask again,
  // as a desktop would on its next lookup.
  auto handler = glib::adopt_ref(g_app_info_get_default_for_uri_scheme("mirel"));
  // At most 200 rounds of 10 ms, so about two seconds before the test gives up; it leaves as soon
  // as a handler turns up.
  for (int attempt = 0; !handler && attempt < 200; ++attempt) {
    // FALSE keeps the call from blocking: the inner loop handles what is already pending and ends
    // when nothing is left.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(10 * 1000);
    // The GIO call hands over a reference of its own, which adopt_ref takes without adding
    // another; the assignment replaces the empty handle of the last round.
    handler = glib::adopt_ref(g_app_info_get_default_for_uri_scheme("mirel"));
  }
  ASSERT_TRUE(handler) << "GIO finds no handler for mirel:";
  EXPECT_STREQ(g_app_info_get_id(handler.get()), std::string(xdg::handler_desktop_id).c_str());
}

TEST(xdg_scheme_registrar, keeps_the_users_other_associations) {
  const auto& h = home();
  h.clear();
  const std::string exe = h.program("mirel builds/$1 `x` \\\"q\\\"");
  fs::create_directories(h.config);
  // A comment, a blank line and an entry in both groups: things a rewrite from parsed values could
  // easily lose or reorder.
  const std::string before =
      "# hand-written\n[Default Applications]\ntext/html=firefox.desktop\n\n[Added Associations]\n"
      "text/html=firefox.desktop;\n";
  std::ofstream(h.mimeapps()) << before;
  // Mode 0600 is narrower than what a new file gets under a usual umask such as 022 (0644), so a
  // replacement that forgot to copy the mode shows up below.
  fs::permissions(h.mimeapps(), fs::perms::owner_read | fs::perms::owner_write);

  auto registrar = make_scheme_registrar();
  ASSERT_TRUE(registrar->register_scheme("mirel", exe).ok());
  // The expected text comes from the same helper that edits lists, fed with the original content:
  // the check is that the file on disk holds exactly that result and nothing else.
  EXPECT_EQ(read(h.mimeapps()),
            xdg::with_default_handler(before, "x-scheme-handler/mirel", xdg::handler_desktop_id));
  EXPECT_EQ(fs::status(h.mimeapps()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write)
      << "the file keeps its mode";
  // No temporary file is left beside it.
  for (const auto& f : fs::directory_iterator(h.config))
    EXPECT_EQ(f.path().filename(), "mimeapps.list");
}

TEST(xdg_scheme_registrar, repeating_at_every_start_rewrites_nothing) {
  const auto& h = home();
  h.clear();
  const std::string exe = h.program("mirel builds/$1 `x` \\\"q\\\"");
  auto registrar = make_scheme_registrar();
  ASSERT_TRUE(registrar->register_scheme("mirel", exe).ok());
  // The struct keyword is needed because stat also names the function called below.
  struct stat entry_before {
  }, mimeapps_before{};
  // Asserted, not merely expected: with both calls failing, the zeroed structures would compare
  // equal and the test would pass without any file.
  ASSERT_EQ(stat(h.entry().c_str(), &entry_before), 0);
  ASSERT_EQ(stat(h.mimeapps().c_str(), &mimeapps_before), 0);
  ASSERT_TRUE(registrar->register_scheme("mirel", exe).ok());
  struct stat entry_after {
  }, mimeapps_after{};
  ASSERT_EQ(stat(h.entry().c_str(), &entry_after), 0);
  ASSERT_EQ(stat(h.mimeapps().c_str(), &mimeapps_after), 0);
  // Writing a new file and renaming it over the old one gives the path another inode, so equal
  // numbers show that neither file was replaced.
  EXPECT_EQ(entry_before.st_ino, entry_after.st_ino);
  EXPECT_EQ(mimeapps_before.st_ino, mimeapps_after.st_ino);
}

TEST(xdg_scheme_registrar, a_moved_executable_takes_the_entry_over) {
  const auto& h = home();
  h.clear();
  const std::string exe = h.program("mirel builds/$1 `x` \\\"q\\\"");
  auto registrar = make_scheme_registrar();
  // This path has a space and is named through the link as well, so the second registration leaves
  // the entry's text as it is and has to move the link.
  ASSERT_TRUE(registrar->register_scheme("mirel", h.program("old place")).ok());
  ASSERT_TRUE(registrar->register_scheme("mirel", exe).ok());
  EXPECT_EQ(read(h.entry()), *xdg::url_handler_entry(h.link().string(), {"mirel"}));
  EXPECT_EQ(fs::read_symlink(h.link()), exe) << "the link follows the executable";
  EXPECT_TRUE(*registrar->is_registered("mirel", exe));
  // The entry reads the same for both executables, so the answer has to come from where the link
  // points.
  EXPECT_FALSE(*registrar->is_registered("mirel", h.program("old place")));
  const auto plain = h.program("plain");
  // Now from a linked path to a plain one: here the entry itself must change, since it names the
  // program directly.
  ASSERT_TRUE(registrar->register_scheme("mirel", plain).ok());
  EXPECT_EQ(read(h.entry()), *xdg::url_handler_entry(plain, {"mirel"}));
  EXPECT_TRUE(*registrar->is_registered("mirel", plain));
  EXPECT_FALSE(*registrar->is_registered("mirel", exe));
}

TEST(xdg_scheme_registrar, a_symlinked_mimeapps_list_stays_a_link) {
  const auto& h = home();
  h.clear();
  const std::string exe = h.program("mirel builds/$1 `x` \\\"q\\\"");
  fs::create_directories(h.config);
  fs::create_directories(h.root / "dotfiles");
  const auto target = h.root / "dotfiles" / "mimeapps.list";
  std::ofstream(target) << "[Default Applications]\ntext/html=firefox.desktop\n";
  // The target must hold the user's text before registering, and the link sits where the registrar
  // looks for the list.
  fs::create_symlink(target, h.mimeapps());

  // The error message below is streamed only when the assertion fails, so err() is not called on a
  // successful result.
  const auto registered = make_scheme_registrar()->register_scheme("mirel", exe);
  ASSERT_TRUE(registered.ok()) << registered.err().message;
  // A rename onto the link's own path would put a regular file in its place and leave the dotfile
  // stale; the edit has to land in the target, which the next check reads.
  EXPECT_TRUE(fs::is_symlink(h.mimeapps()));
  EXPECT_TRUE(
      xdg::is_default_handler(read(target), "x-scheme-handler/mirel", xdg::handler_desktop_id));
}

TEST(xdg_scheme_registrar, a_path_that_cannot_be_written_is_an_error) {
  const auto& h = home();
  h.clear();
  const std::string exe = h.program("mirel builds/$1 `x` \\\"q\\\"");
  auto registrar = make_scheme_registrar();
  // The last two rows differ by a space: the first would be named directly, the second through the
  // link, so a link made before the program is checked would be caught here.
  const std::vector<std::pair<const char*, std::string>> rows = {
      {"newline in the path", "/opt/bad\npath/mirel"},
      {"relative path", "build/mirel"},
      {"a program that does not exist", "/nonexistent/mirel"},
      {"a program that does not exist, named through the link", "/nonexistent dir/mirel"},
  };
  // There is no clear() between rows: each failed registration must leave the home as empty as it
  // found it, or the next row's checks fail too.
  for (const auto& [name, path] : rows) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(registrar->register_scheme("mirel", path).ok());
    EXPECT_FALSE(fs::exists(h.entry()));
    EXPECT_FALSE(fs::exists(h.mimeapps()));
    // is_symlink looks at the link itself. exists would follow it to the missing program and say
    // no even with the link still there.
    EXPECT_FALSE(fs::is_symlink(h.link())) << "no link is left behind";
  }
}

TEST(xdg_scheme_registrar, unregistering_removes_only_ours) {
  const auto& h = home();
  h.clear();
  const std::string exe = h.program("mirel builds/$1 `x` \\\"q\\\"");
  fs::create_directories(h.config);
  std::ofstream(h.mimeapps()) << "[Default Applications]\ntext/html=firefox.desktop\n";
  auto registrar = make_scheme_registrar();
  ASSERT_TRUE(registrar->register_scheme("mirel", exe).ok());
  // Unregistering takes only the scheme: no executable is passed, so what to remove is found from
  // the files on disk.
  ASSERT_TRUE(registrar->unregister_scheme("mirel").ok());
  EXPECT_FALSE(fs::exists(h.entry()));
  // The group our registration added stays, empty: harmless, and the file is left as the user
  // may have laid it out.
  EXPECT_EQ(read(h.mimeapps()),
            "[Default Applications]\ntext/html=firefox.desktop\n\n[Added Associations]\n");
  EXPECT_FALSE(*registrar->is_registered("mirel", exe));
}

// Every launcher starts the program the entry names as it is written only when its path is plain;
// any other path is named through the link, which GLib can read even with a "%" in the target.
TEST(xdg_scheme_registrar, names_an_unplain_path_through_a_link_of_its_own) {
  const auto& h = home();
  // The percent row is a trap for Exec lines, where %u stands for the URL: written out unescaped,
  // the folder 100%u would have the address put into the program's path.
  const std::vector<std::pair<const char*, std::string>> rows = {
      {"spaces", "my apps"},
      {"quotes and a dollar", "a\"b'c$d"},
      {"percent sign", "100%u"},
      {"brackets, a glob for xdg-open", "a[1]"},
      {"shell operators", "a;b&c|d(e)"},
  };
  for (const auto& [name, folder] : rows) {
    SCOPED_TRACE(name);
    // Each row starts without a link folder, so the mode checked below is the one the registrar
    // gave it.
    h.clear();
    const auto exe = h.program(folder);
    auto registrar = make_scheme_registrar();
    const auto registered = registrar->register_scheme("mirel", exe);
    ASSERT_TRUE(registered.ok()) << registered.err().message;
    EXPECT_EQ(read(h.entry()), *xdg::url_handler_entry(h.link().string(), {"mirel"}));
    EXPECT_EQ(fs::read_symlink(h.link()), exe);
    // 0700: with write access for the group or others, someone else could swap the link and have
    // their program started for the scheme.
    EXPECT_EQ(fs::status(h.link().parent_path()).permissions() & fs::perms::all,
              fs::perms::owner_all)
        << "the link's folder is this user's alone";
    EXPECT_TRUE(*registrar->is_registered("mirel", exe));
    ASSERT_TRUE(registrar->unregister_scheme("mirel").ok());
    EXPECT_FALSE(fs::exists(h.entry()));
    EXPECT_FALSE(fs::is_symlink(h.link())) << "the link goes with the entry";
  }
  // A plain path needs no link.
  h.clear();
  const auto plain = h.program("plain");
  ASSERT_TRUE(make_scheme_registrar()->register_scheme("mirel", plain).ok());
  EXPECT_EQ(read(h.entry()), *xdg::url_handler_entry(plain, {"mirel"}));
  // Checking the folder rather than the link shows that nothing at all was set up for a plain
  // path.
  EXPECT_FALSE(fs::exists(h.link().parent_path()));
}

// A link in a folder others may change could be pointed at their program: then the entry names
// the executable itself, quoted, which GIO and the portal still start.
TEST(xdg_scheme_registrar, never_names_a_link_that_others_could_change) {
  const auto& h = home();
  h.clear();
  const auto exe = h.program("my apps");
  fs::create_directories(h.link().parent_path());
  // Set in a separate step because the umask trims the mode of a newly created folder; this gives
  // exactly 0777.
  fs::permissions(h.link().parent_path(), fs::perms::all);
  // Stands for a link somebody else has placed under the name the registrar would use.
  fs::create_symlink("/bin/sh", h.link());
  ASSERT_TRUE(make_scheme_registrar()->register_scheme("mirel", exe).ok());
  EXPECT_EQ(read(h.entry()), *xdg::url_handler_entry(exe, {"mirel"}));
  EXPECT_EQ(fs::read_symlink(h.link()), "/bin/sh") << "left alone";
  // A new registrar gives the same answer, as the state is in the files and not in the object, and
  // it accepts an entry that names the executable without the link.
  EXPECT_TRUE(*make_scheme_registrar()->is_registered("mirel", exe));
}

// ---------------------------------------------------------------------------------------------
// The effective handler: each case in fresh processes (the probe), with lists in every folder the
// desktop reads, in its order: $XDG_CONFIG_HOME, $XDG_CONFIG_DIRS, $XDG_DATA_HOME/applications,
// $XDG_DATA_DIRS/applications, desktop-specific lists before mimeapps.list in each.

constexpr std::string_view ours = xdg::handler_desktop_id;
// These strings are built in the order they are written, and the case table below copies them, so
// they must stay above it.
const std::string other_default = "[Default Applications]\nx-scheme-handler/mirel=other.desktop\n";
const std::string other_default_crlf =
    "[Default Applications]\r\nx-scheme-handler/mirel=other.desktop\r\n";
// What other_default turns into once registered: the same group and key, with only the id
// exchanged.
const std::string ours_default =
    "[Default Applications]\nx-scheme-handler/mirel=" + std::string(ours) + "\n";

// A file placed before the first probe run. The test creates only ch, cd, dh/applications and
// dd/applications, and a stream makes no folders, so a case that uses another one has to add it
// there.
struct placed_file {
  std::string where;  // relative to the case's root: ch (config home), cd (config dirs),
                      // dh (data home), dd (data dirs)
  std::string text;
  std::string after;  // the text expected once registered; empty: unchanged
};

// One row of the table. The two before fields are what the first query must print; after
// registering, every row expects the same answer, registered with our entry as the handler.
struct effective_case {
  const char* name;
  const char* desktops;            // $XDG_CURRENT_DESKTOP
  bool registered_by_older_build;  // entry and mimeapps.list default written as before
  std::vector<placed_file> files;
  // Follows the handler in effect, not the mere presence of our files: with gnome-mimeapps.list
  // naming other.desktop it is false although the entry and the mimeapps.list default are both in
  // place.
  bool registered_before;
  std::string handler_before;  // GIO's default before this build registers, "" for none
};

// The test installs other.desktop for every row, yet the first expects no handler: GIO takes
// associations from mimeinfo.cache, not from the entry's MimeType line, and no cache is written
// here. In the gone.desktop row we count as registered from the start, and registering still
// rewrites that list.
const std::vector<effective_case> effective_cases = {
    {"no desktop list", "GNOME", false, {}, false, ""},
    {"a desktop list in the config home overrides mimeapps.list",
     "GNOME",
     true,
     {{"ch/gnome-mimeapps.list", other_default, ours_default}},
     false,
     "other.desktop"},
    {"each of the colon-separated desktops is read",
     "ubuntu:GNOME",
     true,
     {{"ch/gnome-mimeapps.list", other_default, ours_default}},
     false,
     "other.desktop"},
    {"the first desktop's list first: both are set",
     "KDE:GNOME",
     true,
     {{"ch/kde-mimeapps.list", other_default, ours_default},
      {"ch/gnome-mimeapps.list", "# mine\n" + other_default, "# mine\n" + ours_default}},
     false,
     "other.desktop"},
    {"a desktop list's other lines are kept",
     "GNOME",
     true,
     {{"ch/gnome-mimeapps.list",
       "# mine\n[Default Applications]\ntext/html=firefox.desktop\n"
       "x-scheme-handler/mirel=other.desktop;\nimage/png=gimp.desktop\n",
       "# mine\n[Default Applications]\ntext/html=firefox.desktop\nx-scheme-handler/mirel=" +
           std::string(ours) + "\nimage/png=gimp.desktop\n"}},
     false,
     "other.desktop"},
    {"a CRLF desktop list keeps its line endings",
     "GNOME",
     true,
     {{"ch/gnome-mimeapps.list", other_default_crlf,
       "[Default Applications]\r\nx-scheme-handler/mirel=" + std::string(ours) + "\r\n"}},
     false,
     "other.desktop"},
    {"a desktop list naming a program that is not installed does not decide",
     "GNOME",
     true,
     {{"ch/gnome-mimeapps.list", "[Default Applications]\nx-scheme-handler/mirel=gone.desktop\n",
       ours_default}},
     true,
     std::string(ours)},
    {"a desktop list without the scheme is left alone",
     "GNOME",
     true,
     {{"ch/gnome-mimeapps.list", "[Default Applications]\ntext/html=firefox.desktop\n", ""}},
     true,
     std::string(ours)},
    {"the list file name is lower case: an upper-case one is not read",
     "GNOME",
     true,
     {{"ch/GNOME-mimeapps.list", other_default, ""}},
     true,
     std::string(ours)},
    {"another desktop's list is not read",
     "GNOME",
     true,
     {{"ch/kde-mimeapps.list", other_default, ""}},
     true,
     std::string(ours)},
    {"a desktop list in the system config folders comes after ours",
     "GNOME",
     true,
     {{"cd/gnome-mimeapps.list", other_default, ""}, {"cd/mimeapps.list", other_default, ""}},
     true,
     std::string(ours)},
    {"a desktop list in the data home comes after ours",
     "GNOME",
     true,
     {{"dh/applications/gnome-mimeapps.list", other_default, ""}},
     true,
     std::string(ours)},
    {"a desktop list in the system data folders comes after ours",
     "GNOME",
     true,
     {{"dd/applications/gnome-mimeapps.list", other_default, ""}},
     true,
     std::string(ours)},
    {"before registering, a system list decides",
     "GNOME",
     false,
     {{"dd/applications/gnome-mimeapps.list", other_default, ""}},
     false,
     "other.desktop"},
    {"a CRLF mimeapps.list is edited in place, with its line endings",
     "GNOME",
     false,
     {{"ch/mimeapps.list",
       "[Default Applications]\r\nx-scheme-handler/mirel=other.desktop\r\n"
       "\r\n[Added Associations]\r\nx-scheme-handler/mirel=other.desktop;\r\n",
       "[Default Applications]\r\nx-scheme-handler/mirel=" + std::string(ours) +
           "\r\n\r\n[Added Associations]\r\nx-scheme-handler/mirel=" + std::string(ours) +
           ";other.desktop;\r\n"}},
     false,
     "other.desktop"},
};

// Runs the probe with the case's folders; its printed lines.
std::string probe(const fs::path& root, const char* desktops, const char* command,
                  const std::string& exe) {
  // A copy of this process's environment, so the changes reach the probe alone and not the
  // variables set for the in-process tests.
  gchar** env = g_get_environ();
  // g_environ_setenv may move the array, so its result has to replace env; hence the capture by
  // reference.
  const auto set = [&env](const char* name, const std::string& value) {
    env = g_environ_setenv(env, name, value.c_str(), TRUE);
  };
  set("HOME", root.string());
  set("XDG_CONFIG_HOME", (root / "ch").string());
  set("XDG_CONFIG_DIRS", (root / "cd").string());
  set("XDG_DATA_HOME", (root / "dh").string());
  set("XDG_DATA_DIRS", (root / "dd").string());
  set("XDG_STATE_HOME", (root / "st").string());
  set("XDG_CURRENT_DESKTOP", desktops);
  // The probe insists on three arguments after its name, so the executable is passed even for
  // unregister and recommended, which make no use of it. The closing null ends the list.
  const char* argv[] = {MIREL_XDG_REGISTRAR_PROBE, command, "mirel", exe.c_str(), nullptr};
  gchar* out = nullptr;
  gint status = 0;
  GError* e = nullptr;
  // Waits for the probe to end and collects its standard output; its error output goes to the
  // test's own.
  const bool ran = g_spawn_sync(nullptr, const_cast<gchar**>(argv), env, G_SPAWN_DEFAULT, nullptr,
                                nullptr, &out, nullptr, &status, &e);
  g_strfreev(env);
  // On this path e is set and owned here. The empty string returned then also fails the caller's
  // comparison.
  if (!ran) {
    ADD_FAILURE() << "cannot run the probe: " << e->message;
    g_error_free(e);
    return {};
  }
  std::string text = out ? out : "";
  g_free(out);
  // The probe exits with 0 even when registering fails and prints the error instead, so this
  // catches a crash or bad usage; a refused registration shows in the text the caller compares.
  EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << command << " probe failed: " << text;
  return text;
}

// Mirrors the probe's two lines: false and "other.desktop" give registered=0, then
// handler=other.desktop, each ended by a newline.
std::string query_answer(bool registered, std::string_view handler) {
  return "registered=" + std::string(registered ? "1" : "0") + "\nhandler=" + std::string(handler) +
         "\n";
}

TEST(xdg_scheme_registrar, reports_and_sets_the_handler_the_desktop_resolves) {
  // Apart from the shared home, whose variables the probe never sees because every one of them is
  // overridden.
  const auto root = fs::temp_directory_path() / ("mirel-xdg-effective-" + std::to_string(getpid()));
  for (const auto& c : effective_cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root);
    for (const auto* dir : {"ch", "cd", "dh/applications", "dd/applications", "programs"})
      fs::create_directories(root / dir);
    // A plain path, so the entry names the program itself and no link plays a part in these cases.
    const auto exe = root / "programs" / "mirel";
    std::ofstream(exe) << "#!/bin/sh\n";
    fs::permissions(exe, fs::perms::owner_all);
    // Another program that takes the links, installed system-wide.
    std::ofstream(root / "dd/applications/other.desktop")
        << "[Desktop Entry]\nType=Application\nName=other\nExec=/bin/true %u\n"
           "MimeType=x-scheme-handler/mirel;\n";
    // Written by hand with the text helpers, as the registrar would leave it, but without touching
    // any desktop-specific list.
    if (c.registered_by_older_build) {
      std::ofstream(root / "dh/applications" / std::string(ours))
          << *xdg::url_handler_entry(exe.string(), {"mirel"});
      std::ofstream(root / "ch/mimeapps.list")
          << xdg::with_default_handler("", "x-scheme-handler/mirel", ours);
    }
    // Comes after the older build's files, so a case that lists ch/mimeapps.list replaces the one
    // written above. Binary mode keeps the CRLF endings byte for byte.
    for (const auto& f : c.files) std::ofstream(root / f.where, std::ios::binary) << f.text;

    // Each probe call is a new process, so whatever the later queries see has travelled through
    // the files.
    EXPECT_EQ(probe(root, c.desktops, "query", exe.string()),
              query_answer(c.registered_before, c.handler_before))
        << "before registering";
    EXPECT_EQ(probe(root, c.desktops, "register", exe.string()), "ok\n");
    EXPECT_EQ(probe(root, c.desktops, "query", exe.string()), query_answer(true, ours))
        << "after registering";
    // An empty after means the file must still hold its original text: system lists and lists of
    // other desktops are not ours to edit.
    for (const auto& f : c.files)
      EXPECT_EQ(read(root / f.where), f.after.empty() ? f.text : f.after) << f.where;
    // Registering again, at the next start, rewrites nothing.
    EXPECT_EQ(probe(root, c.desktops, "register", exe.string()), "ok\n");
    for (const auto& f : c.files)
      EXPECT_EQ(read(root / f.where), f.after.empty() ? f.text : f.after) << f.where << " again";
  }
  fs::remove_all(root);
}

// The desktop portal starts a scheme's handler without asking only when one entry is associated
// with the scheme. The package's own entry names the scheme too: while ours is the default it is
// taken out of this user's associations, and given back when ours goes.
TEST(xdg_scheme_registrar, the_package_entry_leaves_the_associations_while_ours_is_the_default) {
  const auto root = fs::temp_directory_path() / ("mirel-xdg-package-" + std::to_string(getpid()));
  fs::remove_all(root);
  for (const auto* dir : {"ch", "cd", "dh/applications", "dd/applications", "programs"})
    fs::create_directories(root / dir);
  const auto exe = root / "programs" / "mirel";
  std::ofstream(exe) << "#!/bin/sh\n";
  fs::permissions(exe, fs::perms::owner_all);
  // The id of the package's entry differs from ours, so both can be installed at once and compete
  // for the scheme.
  const auto package = xdg::installed_desktop_id();
  std::ofstream(root / "dd/applications" / package)
      << "[Desktop Entry]\nType=Application\nName=mirel\nExec=" << exe.string()
      << " %u\nMimeType=x-scheme-handler/mirel;\n";
  // What update-desktop-database writes for it, as the package's trigger runs it.
  std::ofstream(root / "dd/applications/mimeinfo.cache")
      << "[MIME Cache]\nx-scheme-handler/mirel=" << package << ";\n";
  std::ofstream(root / "ch/mimeapps.list") << "[Default Applications]\ntext/html=firefox.desktop\n";

  // The starting point: the package's entry is the only one associated. The desktop name is empty,
  // so no desktop-specific list takes part.
  EXPECT_EQ(probe(root, "", "recommended", exe.string()), "recommended=" + package + ";\n");
  EXPECT_EQ(probe(root, "", "register", exe.string()), "ok\n");
  // Ours alone, not ours beside the package's: two entries here would make the portal ask.
  EXPECT_EQ(probe(root, "", "recommended", exe.string()),
            "recommended=" + std::string(ours) + ";\n");
  EXPECT_EQ(probe(root, "", "query", exe.string()), query_answer(true, ours));
  EXPECT_EQ(probe(root, "", "unregister", exe.string()), "ok\n");
  // Back to the first answer: a leftover exclusion would leave the list empty, and the scheme
  // without the package's entry.
  EXPECT_EQ(probe(root, "", "recommended", exe.string()), "recommended=" + package + ";\n");
  fs::remove_all(root);
}

}  // namespace
}  // namespace mirel::xdg
