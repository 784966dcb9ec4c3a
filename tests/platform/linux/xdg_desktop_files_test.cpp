// The URL-handler desktop entry and mimeapps.list edits: exact text, and what GIO makes of it.
#include "platform/xdg/desktop_files.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/glib/handle.hpp"

namespace mirel::xdg {
namespace {

namespace fs = std::filesystem;

// This is the key of the line that the list edits below look for, the same in the default, added
// and removed groups. Keys compare whole, so x-scheme-handler/mirel2 is a different one.
constexpr std::string_view mime = "x-scheme-handler/mirel";
// The name of our entry as it appears as a value in mimeapps.list. The launch and validation tests
// also use it as the file name, since a desktop file ID is taken from the name of the file.
constexpr std::string_view id = "io.quorvane.desktop.url-handler.desktop";

// ---------------------------------------------------------------------------------------------
// Exec argument: the exact text for hostile paths.

struct exec_case {
  const char* name;
  // The raw path as the file system knows it, before any quoting. It is an ordinary C++ literal,
  // so "a\\b" here holds one backslash.
  std::string path;
  // A raw string literal wherever quotes are expected, so its backslashes count one for one as
  // bytes of the file.
  std::string expected;  // as it is written after "Exec="
};

// Two layers of escaping add up inside quotes. The Exec rules put a backslash before a double
// quote, backtick, dollar or backslash, then the string rules of the desktop entry double each
// backslash. So a$b becomes a\$b and is written a\\$b, and a single backslash becomes two and is
// written as four. A percent sign is doubled in either form and does not itself call for quotes,
// as the two percent rows show.
const std::vector<exec_case> exec_cases = {
    {"plain", "/usr/bin/mirel", "/usr/bin/mirel"},
    {"spaces", "/opt/my apps/mirel", R"("/opt/my apps/mirel")"},
    {"double quote", "/opt/a\"b/mirel", R"("/opt/a\\"b/mirel")"},
    {"apostrophe", "/opt/it's/mirel", R"("/opt/it's/mirel")"},
    {"dollar", "/opt/$HOME/mirel", R"("/opt/\\$HOME/mirel")"},
    {"backslash", "/opt/a\\b/mirel", R"("/opt/a\\\\b/mirel")"},
    {"backtick", "/opt/`id`/mirel", R"("/opt/\\`id\\`/mirel")"},
    {"percent field code, unquoted", "/opt/100%u/mirel", "/opt/100%%u/mirel"},
    {"percent field code, quoted", "/opt/100%u x/mirel", R"("/opt/100%%u x/mirel")"},
    {"shell operators", "/opt/a;b&c|d>e<f*g?h#i(j)k~/mirel",
     R"("/opt/a;b&c|d>e<f*g?h#i(j)k~/mirel")"},
    {"brackets, equals and plus are not reserved", "/opt/a[1]=b+c/mirel", "/opt/a[1]=b+c/mirel"},
    {"non-ASCII", "/home/zo\xc3\xab/mirel", "/home/zo\xc3\xab/mirel"},
};

TEST(exec_argument, quotes_only_what_the_desktop_entry_rules_require) {
  for (const auto& c : exec_cases) {
    SCOPED_TRACE(c.name);
    const auto written = exec_argument(c.path);
    // The result is dereferenced below, so a refusal has to end the test here, with its message,
    // rather than go on to the comparison.
    ASSERT_TRUE(written.ok()) << written.err().message;
    EXPECT_EQ(*written, c.expected);
  }
}

// This is a stricter question than the one exec_argument answers. That function quotes or escapes
// a difficult path, while this one says whether the path needs no such care from a launcher. A
// path may therefore pass there and fail here: /opt/100%u/mirel is written with a doubled percent
// sign, yet it is not plain.
TEST(plain_program_path, is_what_every_launcher_starts_as_written) {
  // Non-ASCII letters are plain as long as they are valid UTF-8: the bytes c3 ab pass, a lone ff
  // does not. Relative and empty paths fail even though they hold no special character.
  const std::vector<std::pair<std::string, bool>> rows = {
      {"/usr/bin/mirel", true},
      {"/opt/mirel-1.6.4/bin/mirel", true},
      {"/home/zo\xc3\xab/.local/state/io.quorvane.desktop/url-handler/mirel", true},
      {"/opt/a=b,c@d+e:f/mirel", true},
      {"relative/mirel", false},
      {"", false},
      {"/opt/my apps/mirel", false},
      {"/opt/a\tb/mirel", false},
      {"/opt/it's/mirel", false},
      {"/opt/a\"b/mirel", false},
      {"/opt/a\\b/mirel", false},
      {"/opt/$HOME/mirel", false},
      {"/opt/`id`/mirel", false},
      {"/opt/a;b/mirel", false},
      {"/opt/a&b/mirel", false},
      {"/opt/a|b/mirel", false},
      {"/opt/a>b/mirel", false},
      {"/opt/a(b)/mirel", false},
      {"/opt/~/mirel", false},
      {"/opt/a#b/mirel", false},
      {"/opt/*/mirel", false},
      {"/opt/a?/mirel", false},
      {"/opt/a[1]/mirel", false},  // a glob to the shell xdg-open runs it through
      {"/opt/100%u/mirel", false},
      {"/opt/a\x7f/mirel", false},
      {"/opt/a\xff/mirel", false},
  };
  for (const auto& [path, plain] : rows) {
    // The path itself serves as the label of the row, so the row with the empty path shows an
    // empty trace.
    SCOPED_TRACE(path);
    EXPECT_EQ(plain_program_path(path), plain);
  }
}

// Quoting cannot help with these, so the function has to return an error instead of text. A
// newline shows why: written out as it is, the first row would end the Exec line and begin a
// second one naming another program.
TEST(exec_argument, refuses_what_a_desktop_entry_cannot_hold) {
  // The NUL row passes its length, 14, because a string built from the bare literal would stop at
  // the NUL and hold only /opt/a, a valid path. The DEL literal is split in two because a hex
  // escape takes in every hex digit that follows, and b is one. The overlong row spells a slash in
  // two bytes, and the surrogate row encodes U+D800.
  const std::vector<std::pair<const char*, std::string>> refused = {
      {"newline", "/opt/a\nExec=/bin/evil/mirel"},
      {"carriage return", "/opt/a\rb/mirel"},
      {"tab", "/opt/a\tb/mirel"},
      {"NUL", std::string("/opt/a\0b/mirel", 14)},
      {"DEL",
       "/opt/a\x7f"
       "b/mirel"},
      {"invalid UTF-8", "/opt/a\xff/mirel"},
      {"truncated UTF-8", "/opt/a\xc3"},
      {"overlong UTF-8", "/opt/\xc0\xaf/mirel"},
      {"UTF-16 surrogate", "/opt/\xed\xa0\x80/mirel"},
  };
  for (const auto& [name, path] : refused) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(exec_argument(path).ok());
  }
}

// ---------------------------------------------------------------------------------------------
// The whole entry.

TEST(url_handler_entry, is_a_hidden_application_for_the_scheme) {
  // Each scheme becomes one MimeType item, in the order given and each closed by a semicolon. The
  // text is compared whole, so a change in the order of the keys fails here too.
  const auto plain = url_handler_entry("/usr/bin/mirel", {"mirel", "mirel-dev"});
  ASSERT_TRUE(plain.ok()) << plain.err().message;
  EXPECT_EQ(*plain,
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=mirel\n"
            "NoDisplay=true\n"
            "Terminal=false\n"
            "MimeType=x-scheme-handler/mirel;x-scheme-handler/mirel-dev;\n"
            "Exec=/usr/bin/mirel %u\n");
  // Only the path goes inside the quotes. The field code %u stays outside as a separate argument,
  // because the Exec rules do not allow field codes within a quoted one.
  const auto entry = url_handler_entry("/opt/my apps/mirel", {"mirel"});
  ASSERT_TRUE(entry.ok()) << entry.err().message;
  EXPECT_EQ(*entry,
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=mirel\n"
            "NoDisplay=true\n"
            "Terminal=false\n"
            "MimeType=x-scheme-handler/mirel;\n"
            "Exec=\"/opt/my apps/mirel\" %u\n");
  // Reads the schemes back out of the text just written, without the x-scheme-handler/ prefix,
  // which ties the reader and the writer of the MimeType line to each other.
  EXPECT_EQ(entry_schemes(*entry), std::vector<std::string>{"mirel"});
}

TEST(url_handler_entry, refuses_bad_input) {
  struct row {
    const char* name;
    std::string executable;
    std::vector<std::string> schemes;
  };
  // The schemes are written into a line whose items end in semicolons, so mi;rel would turn into
  // two items, and a newline would start a key of its own. The last row shows that a path
  // exec_argument refuses makes the whole entry fail.
  const std::vector<row> rows = {
      {"relative executable", "build/mirel", {"mirel"}},
      {"empty executable", "", {"mirel"}},
      {"no scheme", "/usr/bin/mirel", {}},
      {"scheme with a semicolon", "/usr/bin/mirel", {"mi;rel"}},
      {"scheme with a newline", "/usr/bin/mirel", {"mirel\nExec=x"}},
      {"upper-case scheme", "/usr/bin/mirel", {"Mirel"}},
      {"newline in the path", "/usr/bin/mi\nrel", {"mirel"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_FALSE(url_handler_entry(r.executable, r.schemes).ok());
  }
}

TEST(url_handler_entry, passes_desktop_file_validate) {
  // The tool is optional on a build machine, so its absence skips the test. The same fixed path is
  // run below, whatever PATH says.
  if (access("/usr/bin/desktop-file-validate", X_OK) != 0)
    GTEST_SKIP() << "no desktop-file-validate";
  // The process id keeps test processes that run at the same time out of each other's folder.
  const auto dir = fs::temp_directory_path() / ("mirel-entry-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const auto file = dir / std::string(id);
  // One path that needs everything at once: a space, double quotes, a dollar and a percent sign.
  const auto entry = url_handler_entry("/opt/my \"apps\"/$x/100%/mirel", {"mirel"});
  ASSERT_TRUE(entry.ok());
  // The temporary stream is closed at the end of this statement, so the text is in the file before
  // the validator reads it.
  std::ofstream(file) << *entry;
  // popen hands the command to a shell, hence the quotes around the file name. It captures
  // standard output alone, so standard error is joined to it to get every complaint.
  const std::string command = "/usr/bin/desktop-file-validate '" + file.string() + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  // A line longer than 255 characters arrives in several pieces, which the loop joins again in
  // output.
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
  // Reading has reached the end of the output by now, so this waits for the tool and gives its
  // exit status.
  const int status = pclose(pipe);
  fs::remove_all(dir);
  EXPECT_EQ(status, 0) << output;
  // Asked for in addition to the status, because the validator can print warnings and hints and
  // still exit with 0.
  EXPECT_EQ(output, "");
}

// GIO, the launcher every GTK desktop uses, reads the entry and starts the program with the link
// as its only argument, whatever the path holds. ("%" is left out: GLib 2.74 looks for the program
// under its escaped name and will not read such an entry at all; the registrar refuses it.)
TEST(url_handler_entry, gio_starts_the_exact_program_with_the_link_alone) {
  const auto root = fs::temp_directory_path() / ("mirel-launch-" + std::to_string(getpid()));
  // The record lies inside root, so clearing root for a new row also removes the record of the row
  // before.
  const auto record = root / "argv.txt";
  // The launched program inherits this variable and learns from it where to write. It is set once,
  // since the path is the same for every row.
  setenv("MIREL_TEST_ARGV_FILE", record.c_str(), 1);
  // The link holds a space, both kinds of quotes, an ampersand and a hash. If a shell or a word
  // splitter touched it on the way, the argument count or the text recorded would differ.
  const std::string link = "mirel://cb?code=1&state='a b'#x\"y";
  // Each folder name puts one group of characters into the program's path. Plain and brackets are
  // written without quotes, the others need them.
  const std::vector<std::pair<const char*, std::string>> folders = {
      {"plain", "apps"},
      {"brackets", "a[1]"},
      {"spaces", "my apps"},
      {"quotes", "a\"b'c"},
      {"dollar and backtick", "$HOME`id`$(id)"},
      {"backslashes", "a\\b\\\\c\\"},
      {"shell operators", "a;b&c|d>e<f*g?h#i~"},
  };
  for (const auto& [name, folder] : folders) {
    SCOPED_TRACE(name);
    // Without this the wait below would find the previous row's record at once and compare it with
    // this row's program.
    fs::remove_all(root);
    const auto program_dir = root / folder;
    fs::create_directories(program_dir);
    const auto program = program_dir / "mirel";
    // The script writes its own path, the number of its arguments and then each argument in
    // brackets. It writes to a second name and renames that into place, so once the record exists
    // it is complete and the polling below cannot read half of it.
    std::ofstream(program)
        << "#!/bin/sh\n"
           "{ printf '%s\\n' \"$0\" \"$#\"; for a in \"$@\"; do printf '[%s]\\n' "
           "\"$a\"; done; } > \"$MIREL_TEST_ARGV_FILE.tmp\"\n"
           "mv \"$MIREL_TEST_ARGV_FILE.tmp\" \"$MIREL_TEST_ARGV_FILE\"\n";
    // This has to come before GIO loads the entry, because GLib looks for the program of the Exec
    // line at that point and gives no entry when it finds nothing executable.
    fs::permissions(program, fs::perms::owner_all);
    const auto entry = url_handler_entry(program.string(), {"mirel"});
    ASSERT_TRUE(entry.ok()) << entry.err().message;
    const auto entry_file = root / std::string(id);
    std::ofstream(entry_file) << *entry;

    // The constructor returns a new reference, which the handle takes over without adding one, or
    // null when the entry cannot be loaded.
    const auto info = glib::adopt_ref(g_desktop_app_info_new_from_filename(entry_file.c_str()));
    ASSERT_TRUE(info) << "GIO does not read the entry";
    // The list borrows the characters of link, and g_list_free releases only the nodes. The cast
    // is there because a GList holds non-const pointers.
    GList* uris = g_list_append(nullptr, const_cast<char*>(link.c_str()));
    glib::gerror_out error;
    const gboolean launched = g_app_info_launch_uris(G_APP_INFO(info.get()), uris, nullptr, &error);
    g_list_free(uris);
    ASSERT_TRUE(launched) << error.message();

    // The launch returns once the program has been started, not when it has finished, so the
    // record may appear later. The steady clock keeps the limit of ten seconds free from changes
    // of the system time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(record) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(fs::exists(record)) << "timed out waiting for the program to record its arguments";
    std::stringstream got;
    got << std::ifstream(record).rdbuf();
    // For the folder "my apps" this means three lines: the path ending in /my apps/mirel, then 1,
    // then the link in brackets. A path split at the space or a second argument would change them.
    EXPECT_EQ(got.str(), program.string() + "\n1\n[" + link + "]\n");
  }
  fs::remove_all(root);
}

// ---------------------------------------------------------------------------------------------
// mimeapps.list: before and after.

struct mimeapps_case {
  const char* name;
  // The whole text of the file. An empty string stands for a file that does not exist yet.
  std::string before;
  std::string after;
};

// The rows fix where a line goes. An existing key is rewritten where it first stands, a new key
// follows the last non-blank line of its group, and a missing group goes to the end after a blank
// line. The default is a single name without a semicolon, while the added list puts ours first and
// keeps the others. The row at index 1 is also the input of the GIO test further down, so a new
// row must not go in before it.
const std::vector<mimeapps_case> default_cases = {
    {"no file yet", "",
     "[Default Applications]\n"
     "x-scheme-handler/mirel=io.quorvane.desktop.url-handler.desktop\n"
     "\n"
     "[Added Associations]\n"
     "x-scheme-handler/mirel=io.quorvane.desktop.url-handler.desktop;\n"},
    {"other defaults, comments and sections are kept",
     "# my associations\n"
     "[Default Applications]\n"
     "text/html=firefox.desktop\n"
     "# browsers\n"
     "x-scheme-handler/https = firefox.desktop\n"
     "\n"
     "[Removed Associations]\n"
     "image/png=gimp.desktop;\n",
     "# my associations\n"
     "[Default Applications]\n"
     "text/html=firefox.desktop\n"
     "# browsers\n"
     "x-scheme-handler/https = firefox.desktop\n"
     "x-scheme-handler/mirel=io.quorvane.desktop.url-handler.desktop\n"
     "\n"
     "[Removed Associations]\n"
     "image/png=gimp.desktop;\n"
     "\n"
     "[Added Associations]\n"
     "x-scheme-handler/mirel=io.quorvane.desktop.url-handler.desktop;\n"},
    {"another handler of the scheme is replaced in place, and stays associated",
     "[Added Associations]\n"
     "x-scheme-handler/mirel=old-mirel.desktop;other.desktop;\n"
     "text/plain=gedit.desktop;\n"
     "[Default Applications]\n"
     "x-scheme-handler/mirel=old-mirel.desktop\n"
     "text/plain=gedit.desktop\n",
     "[Added Associations]\n"
     "x-scheme-handler/"
     "mirel=io.quorvane.desktop.url-handler.desktop;old-mirel.desktop;other.desktop;\n"
     "text/plain=gedit.desktop;\n"
     "[Default Applications]\n"
     "x-scheme-handler/mirel=io.quorvane.desktop.url-handler.desktop\n"
     "text/plain=gedit.desktop\n"},
    {"already registered: not a byte changes",
     "[Default Applications]\n"
     "x-scheme-handler/mirel = io.quorvane.desktop.url-handler.desktop\n"
     "[Added Associations]\n"
     "x-scheme-handler/mirel=io.quorvane.desktop.url-handler.desktop;b.desktop;\n",
     "[Default Applications]\n"
     "x-scheme-handler/mirel = io.quorvane.desktop.url-handler.desktop\n"
     "[Added Associations]\n"
     "x-scheme-handler/mirel=io.quorvane.desktop.url-handler.desktop;b.desktop;\n"},
    {"no newline at the end", "[Default Applications]\ntext/html=firefox.desktop",
     "[Default Applications]\n"
     "text/html=firefox.desktop\n"
     "x-scheme-handler/mirel=io.quorvane.desktop.url-handler.desktop\n"
     "\n"
     "[Added Associations]\n"
     "x-scheme-handler/mirel=io.quorvane.desktop.url-handler.desktop;\n"},
    {"duplicate lines of the key collapse into one",
     "[Default Applications]\n"
     "x-scheme-handler/mirel=a.desktop\n"
     "text/html=firefox.desktop\n"
     "x-scheme-handler/mirel=b.desktop\n"
     "[Added Associations]\n"
     "x-scheme-handler/mirel=io.quorvane.desktop.url-handler.desktop;\n",
     "[Default Applications]\n"
     "x-scheme-handler/mirel=io.quorvane.desktop.url-handler.desktop\n"
     "text/html=firefox.desktop\n"
     "[Added Associations]\n"
     "x-scheme-handler/mirel=io.quorvane.desktop.url-handler.desktop;\n"},
    {"a removal of ours is lifted, other removals stay",
     "[Removed Associations]\n"
     "x-scheme-handler/mirel=io.quorvane.desktop.url-handler.desktop;x.desktop;\n"
     "[Default Applications]\n"
     "[Added Associations]\n",
     "[Removed Associations]\n"
     "x-scheme-handler/mirel=x.desktop;\n"
     "[Default Applications]\n"
     "x-scheme-handler/mirel=io.quorvane.desktop.url-handler.desktop\n"
     "[Added Associations]\n"
     "x-scheme-handler/mirel=io.quorvane.desktop.url-handler.desktop;\n"},
    {"a removal of ours alone drops the line",
     "[Removed Associations]\n"
     "x-scheme-handler/mirel=io.quorvane.desktop.url-handler.desktop;\n"
     "image/png=gimp.desktop;\n",
     "[Removed Associations]\n"
     "image/png=gimp.desktop;\n"
     "\n"
     "[Default Applications]\n"
     "x-scheme-handler/mirel=io.quorvane.desktop.url-handler.desktop\n"
     "\n"
     "[Added Associations]\n"
     "x-scheme-handler/mirel=io.quorvane.desktop.url-handler.desktop;\n"},
    {"a key of another scheme that begins the same is another key",
     "[Default Applications]\n"
     "x-scheme-handler/mirel2=z.desktop\n"
     "x-scheme-handler/mirel-beta=z.desktop\n",
     "[Default Applications]\n"
     "x-scheme-handler/mirel2=z.desktop\n"
     "x-scheme-handler/mirel-beta=z.desktop\n"
     "x-scheme-handler/mirel=io.quorvane.desktop.url-handler.desktop\n"
     "\n"
     "[Added Associations]\n"
     "x-scheme-handler/mirel=io.quorvane.desktop.url-handler.desktop;\n"},
    {"trailing blank lines of a group stay after the new line",
     "[Default Applications]\n"
     "text/html=firefox.desktop\n"
     "\n"
     "\n"
     "[Added Associations]\n"
     "text/html=firefox.desktop;\n",
     "[Default Applications]\n"
     "text/html=firefox.desktop\n"
     "x-scheme-handler/mirel=io.quorvane.desktop.url-handler.desktop\n"
     "\n"
     "\n"
     "[Added Associations]\n"
     "text/html=firefox.desktop;\n"
     "x-scheme-handler/mirel=io.quorvane.desktop.url-handler.desktop;\n"},
    {"CRLF file: its groups are found, the key replaced in place, its endings kept",
     "[Default Applications]\r\n"
     "x-scheme-handler/mirel=other.desktop\r\n"
     "text/html=firefox.desktop\r\n"
     "[Added Associations]\r\n"
     "text/html=firefox.desktop;\r\n",
     "[Default Applications]\r\n"
     "x-scheme-handler/mirel=io.quorvane.desktop.url-handler.desktop\r\n"
     "text/html=firefox.desktop\r\n"
     "[Added Associations]\r\n"
     "text/html=firefox.desktop;\r\n"
     "x-scheme-handler/mirel=io.quorvane.desktop.url-handler.desktop;\r\n"},
    {"CRLF file: groups it lacks are added with its endings",
     "# c\r\n"
     "[Removed Associations]\r\n"
     "image/png=gimp.desktop;\r\n",
     "# c\r\n"
     "[Removed Associations]\r\n"
     "image/png=gimp.desktop;\r\n"
     "\r\n"
     "[Default Applications]\r\n"
     "x-scheme-handler/mirel=io.quorvane.desktop.url-handler.desktop\r\n"
     "\r\n"
     "[Added Associations]\r\n"
     "x-scheme-handler/mirel=io.quorvane.desktop.url-handler.desktop;\r\n"},
    {"CRLF file without an ending on its last line",
     "[Default Applications]\r\ntext/html=a.desktop",
     "[Default Applications]\r\n"
     "text/html=a.desktop\r\n"
     "x-scheme-handler/mirel=io.quorvane.desktop.url-handler.desktop\r\n"
     "\r\n"
     "[Added Associations]\r\n"
     "x-scheme-handler/mirel=io.quorvane.desktop.url-handler.desktop;\r\n"},
    {"mixed endings: each line keeps its own, new lines take the first line's",
     "[Default Applications]\n"
     "text/html=a.desktop\r\n"
     "[Added Associations]\r\n",
     "[Default Applications]\n"
     "text/html=a.desktop\r\n"
     "x-scheme-handler/mirel=io.quorvane.desktop.url-handler.desktop\n"
     "[Added Associations]\r\n"
     "x-scheme-handler/mirel=io.quorvane.desktop.url-handler.desktop;\n"},
};

TEST(with_default_handler, rewrites_only_the_scheme_lines) {
  for (const auto& c : default_cases) {
    SCOPED_TRACE(c.name);
    const auto after = with_default_handler(c.before, mime, id);
    EXPECT_EQ(after, c.after);
    // Checks that the reader agrees with the writer on every row, including those with CRLF
    // endings and those with spaces around the equals sign.
    EXPECT_TRUE(is_default_handler(after, mime, id));
    // Registration can be repeated, so its own output has to be a fixed point. Otherwise each run
    // could add another line or list item.
    EXPECT_EQ(with_default_handler(after, mime, id), after) << "a second run changes nothing";
  }
}

TEST(with_default_handler, gio_reads_the_result_as_intended) {
  // GLib's own key-file reader sees our default and keeps every other value.
  const auto after = with_default_handler(default_cases[1].before, mime, id);
  const glib::key_file_ptr file(g_key_file_new());
  GKeyFile* k = file.get();
  // The length is passed along with the data, so the parser does not depend on a terminating NUL.
  ASSERT_TRUE(g_key_file_load_from_data(k, after.data(), after.size(), G_KEY_FILE_NONE, nullptr));
  auto get = [k](const char* group, const char* key) {
    const glib::gchar_ptr v(g_key_file_get_string(k, group, key, nullptr));
    return std::string(v ? v.get() : "<none>");
  };
  EXPECT_EQ(get("Default Applications", "x-scheme-handler/mirel"), std::string(id));
  EXPECT_EQ(get("Default Applications", "text/html"), "firefox.desktop");
  // The file has spaces around this equals sign. The key-file reader drops them, so the value
  // compares without them.
  EXPECT_EQ(get("Default Applications", "x-scheme-handler/https"), "firefox.desktop");
  // Read as one string and not as a list, so the closing semicolon is still part of the value.
  EXPECT_EQ(get("Removed Associations", "image/png"), "gimp.desktop;");
  EXPECT_EQ(get("Added Associations", "x-scheme-handler/mirel"), std::string(id) + ";");
}

// Our name is taken out of a list and the other names stay. A line left without any name goes
// altogether, as the default line does in the first row. The last row has no newline at its end
// and must not gain one.
const std::vector<mimeapps_case> removal_cases = {
    {"ours is removed, the rest stays",
     "# keep me\n"
     "[Default Applications]\n"
     "text/html=firefox.desktop\n"
     "x-scheme-handler/mirel=io.quorvane.desktop.url-handler.desktop\n"
     "[Added Associations]\n"
     "x-scheme-handler/mirel=io.quorvane.desktop.url-handler.desktop;other.desktop;\n",
     "# keep me\n"
     "[Default Applications]\n"
     "text/html=firefox.desktop\n"
     "[Added Associations]\n"
     "x-scheme-handler/mirel=other.desktop;\n"},
    {"another program's default is left alone",
     "[Default Applications]\n"
     "x-scheme-handler/mirel=other.desktop\n",
     "[Default Applications]\n"
     "x-scheme-handler/mirel=other.desktop\n"},
    {"nothing of ours: unchanged", "[Default Applications]\ntext/html=a.desktop",
     "[Default Applications]\ntext/html=a.desktop"},
};

TEST(without_handler, removes_only_our_association) {
  for (const auto& c : removal_cases) {
    SCOPED_TRACE(c.name);
    const auto after = without_handler(c.before, mime, id);
    EXPECT_EQ(after, c.after);
    // Holds for the row with another program's default as well: that default is still there, but
    // it is not ours.
    EXPECT_FALSE(is_default_handler(after, mime, id));
  }
}

TEST(with_removed_association, takes_one_entry_out_of_the_type_and_gives_it_back) {
  // A second entry ID, different from the one above. The rows show the two side by side: ours
  // stays the default while this one is listed as removed.
  constexpr std::string_view package = "io.quorvane.desktop.desktop";
  // A new item goes to the end of the removal list, after those the user put there: old.desktop;
  // becomes old.desktop; followed by the package's entry. The last row counts as already removed
  // although it has spaces around the equals sign and no closing semicolon.
  const std::vector<mimeapps_case> rows = {
      {"no group yet",
       "[Default Applications]\nx-scheme-handler/mirel=io.quorvane.desktop.url-handler.desktop\n",
       "[Default Applications]\nx-scheme-handler/mirel=io.quorvane.desktop.url-handler.desktop\n"
       "\n[Removed Associations]\nx-scheme-handler/mirel=io.quorvane.desktop.desktop;\n"},
      {"the user's own removals stay",
       "[Removed Associations]\nx-scheme-handler/mirel=old.desktop;\nimage/png=gimp.desktop;\n",
       "[Removed Associations]\nx-scheme-handler/mirel=old.desktop;io.quorvane.desktop.desktop;\n"
       "image/png=gimp.desktop;\n"},
      {"already removed: unchanged, byte for byte",
       "[Removed Associations]\r\nx-scheme-handler/mirel = io.quorvane.desktop.desktop\r\n",
       "[Removed Associations]\r\nx-scheme-handler/mirel = io.quorvane.desktop.desktop\r\n"},
  };
  for (const auto& c : rows) {
    SCOPED_TRACE(c.name);
    const auto removed = with_removed_association(c.before, mime, package);
    EXPECT_EQ(removed, c.after);
  }
  // Given back: only that item goes; a group it leaves empty keeps its header.
  EXPECT_EQ(without_removed_association(rows[1].after, mime, package), rows[1].before);
  // Undoing the first row does not lead back to its starting text. The key line goes because its
  // list is empty, but the blank line and the header that were added stay.
  EXPECT_EQ(
      without_removed_association(rows[0].after, mime, package),
      "[Default Applications]\nx-scheme-handler/mirel=io.quorvane.desktop.url-handler.desktop\n"
      "\n[Removed Associations]\n");
  // With no removal group in the file there is nothing to give back, and the text comes out as it
  // went in.
  EXPECT_EQ(without_removed_association(rows[0].before, mime, package), rows[0].before);
}

TEST(with_desktop_default, sets_only_the_default_of_a_desktop_list) {
  // A desktop-specific list may hold only defaults: no association group is added to it.
  const std::vector<mimeapps_case> rows = {
      {"another program's default is replaced in place",
       "# mine\n[Default "
       "Applications]\nx-scheme-handler/mirel=other.desktop;\ntext/html=a.desktop\n",
       "# mine\n[Default Applications]\nx-scheme-handler/mirel=" + std::string(id) +
           "\ntext/html=a.desktop\n"},
      {"CRLF", "[Default Applications]\r\nx-scheme-handler/mirel=other.desktop\r\n",
       "[Default Applications]\r\nx-scheme-handler/mirel=" + std::string(id) + "\r\n"},
      {"no group yet", "",
       "[Default Applications]\nx-scheme-handler/mirel=" + std::string(id) + "\n"},
  };
  for (const auto& c : rows) {
    SCOPED_TRACE(c.name);
    // The first row's old value ends in a semicolon and the new one does not, so the value is
    // replaced as a whole and not edited as a list.
    EXPECT_EQ(with_desktop_default(c.before, mime, id), c.after);
  }
}

TEST(default_handlers, reads_the_list_of_the_type) {
  using list = std::optional<std::vector<std::string>>;
  // A missing key gives nullopt and not an empty list. That covers an empty file, a key found only
  // in another group, and a longer key that merely begins the same.
  const std::vector<std::tuple<const char*, std::string, list>> rows = {
      {"one", "[Default Applications]\nx-scheme-handler/mirel=a.desktop\n", list{{"a.desktop"}}},
      {"several", "[Default Applications]\nx-scheme-handler/mirel = a.desktop;b.desktop;\n",
       list{{"a.desktop", "b.desktop"}}},
      {"CRLF", "[Default Applications]\r\nx-scheme-handler/mirel=a.desktop\r\n",
       list{{"a.desktop"}}},
      {"in another group", "[Added Associations]\nx-scheme-handler/mirel=a.desktop;\n",
       std::nullopt},
      {"another type", "[Default Applications]\nx-scheme-handler/mirel2=a.desktop\n", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& [name, text, expected] : rows) {
    SCOPED_TRACE(name);
    EXPECT_EQ(default_handlers(text, mime), expected);
  }
}

TEST(desktop_list_names, follows_xdg_current_desktop) {
  using names = std::vector<std::string>;
  // Each part becomes the beginning of a file name, so parts such as ../x, a/b, .. and . are
  // dropped and the parts after them still count. Repeats are found after lower-casing:
  // GNOME:gnome gives one name. The order of the parts is kept, because it is the order of
  // precedence.
  const std::vector<std::tuple<const char*, const char*, names>> rows = {
      {"one desktop, lower-cased", "GNOME", {"gnome-mimeapps.list"}},
      {"colon-separated, most specific first",
       "ubuntu:GNOME",
       {"ubuntu-mimeapps.list", "gnome-mimeapps.list"}},
      {"empty parts skipped", ":KDE::", {"kde-mimeapps.list"}},
      {"repeated desktop once", "GNOME:gnome", {"gnome-mimeapps.list"}},
      {"a name that leaves the folder is skipped", "../x:a/b:..:.:XFCE", {"xfce-mimeapps.list"}},
      {"unset", "", {}},
  };
  for (const auto& [name, desktops, expected] : rows) {
    SCOPED_TRACE(name);
    EXPECT_EQ(desktop_list_names(desktops), expected);
  }
}

TEST(is_default_handler, reads_the_first_default) {
  // Only the first name in the default group decides. With b.desktop; ahead of ours the answer is
  // false, although ours is in the list, and an added association alone does not make a default.
  const std::vector<std::tuple<const char*, std::string, bool>> rows = {
      {"ours", "[Default Applications]\nx-scheme-handler/mirel=" + std::string(id) + "\n", true},
      {"ours first of a list",
       "[Default Applications]\nx-scheme-handler/mirel=" + std::string(id) + ";b.desktop;\n", true},
      {"ours second",
       "[Default Applications]\nx-scheme-handler/mirel=b.desktop;" + std::string(id) + "\n", false},
      {"only added", "[Added Associations]\nx-scheme-handler/mirel=" + std::string(id) + ";\n",
       false},
      {"CRLF", "[Default Applications]\r\nx-scheme-handler/mirel=" + std::string(id) + "\r\n",
       true},
      {"empty", "", false},
  };
  for (const auto& [name, text, expected] : rows) {
    SCOPED_TRACE(name);
    EXPECT_EQ(is_default_handler(text, mime, id), expected);
  }
}

}  // namespace
}  // namespace mirel::xdg
