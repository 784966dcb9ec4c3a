// Which files the executable may load code from: owner and write access of a module and its folder.
#include "platform/gtk/module_trust.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace mirel::gtk {
namespace {

namespace fs = std::filesystem;

// A user id that has to differ from root and from the user running the tests. chown takes the bare
// number, so no such account needs to exist. The expected error texts in trust_cases spell the
// number out and must change with it.
constexpr uid_t stranger = 4242;

// A private folder per case, removed afterwards.
class scratch {
 public:
  scratch() {
    std::string pattern = (fs::temp_directory_path() / "module-trust.XXXXXX").string();
    // mkdtemp writes the generated name over the X characters, so it needs the mutable string,
    // which then holds the real path. The folder it creates is open to its owner alone.
    m_root = ::mkdtemp(pattern.data()) ? pattern : "";
    EXPECT_FALSE(m_root.empty());
  }
  ~scratch() {
    std::error_code ignored;
    // The error codes keep these calls from throwing, which a destructor must not do. The owner's
    // permissions are restored first so that the folder can be emptied.
    fs::permissions(m_root, fs::perms::owner_all, ignored);
    fs::remove_all(m_root, ignored);
  }
  scratch(const scratch&) = delete;
  scratch& operator=(const scratch&) = delete;
  // A folder `name` holding `libx.so`, both with the usual modes.
  std::string module(const std::string& name) {
    const std::string dir = m_root + "/" + name;
    // The modes given at creation depend on the process's umask, so chmod sets them explicitly
    // afterwards. The cases then start from exactly 0755 and 0644.
    fs::create_directories(dir);
    ::chmod(dir.c_str(), 0755);
    const std::string file = dir + "/libx.so";
    std::ofstream(file) << "code";
    ::chmod(file.c_str(), 0644);
    return file;
  }
  const std::string& root() const { return m_root; }

 private:
  std::string m_root;
};

struct trust_case {
  const char* name;
  bool needs_root;  // changes owners
  // Prepares the scratch folder; returns the path to check.
  std::function<std::string(scratch&)> prepare;
  // The user on whose behalf the module is checked. It is passed as a plain id, so a case can ask
  // about another user without switching to that user.
  uid_t user;
  // Empty: trusted, and the result is the prepared module's real path. Otherwise a part of the
  // error text.
  std::string refusal;
};

std::string parent(const std::string& path) { return fs::path(path).parent_path().string(); }

// A refused row departs from the accepted 0644 in 0755 in one respect, so its message shows which
// rule caught it. Folder names such as /dg are part of the expected text where the message must
// name the folder rather than the file.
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
       // 0646 gives write access to others but not to the group, so the message has to speak of
       // every user.
       const auto f = s.module("o");
       ::chmod(f.c_str(), 0646);
       return f;
     },
     ::getuid(), "libx.so is writable by every user"},
    {"folder writable by its group", false,
     [](scratch& s) {
       // The file itself keeps 0644 here. Write access to its folder is enough to refuse it,
       // because whoever has that can replace the file.
       const auto f = s.module("dg");
       ::chmod(parent(f).c_str(), 0775);
       return f;
     },
     ::getuid(), "/dg is writable by its group"},
    {"folder writable by everyone, sticky", false,
     [](scratch& s) {
       // The sticky bit stops users from removing each other's files but not from adding new ones,
       // so the folder is still refused. 01777 also sets the group's write bit, so the row expects
       // only the words common to either message.
       const auto f = s.module("dt");
       ::chmod(parent(f).c_str(), 01777);
       return f;
     },
     ::getuid(), "its folder"},
    {"a folder, not a file", false, [](scratch& s) { return parent(s.module("dir")); }, ::getuid(),
     "is not a regular file"},
    {"missing", false, [](scratch& s) { return s.root() + "/nothing/libx.so"; }, ::getuid(),
     "No such file or directory"},
    {"a link to a trusted file, from a folder anyone may write", false,
     [](scratch& s) {
       // The folder of the link does not count: the check follows the link and judges the target
       // and the target's folder, both with the usual modes.
       const auto f = s.module("target");
       const auto open_dir = s.root() + "/open";
       fs::create_directories(open_dir);
       ::chmod(open_dir.c_str(), 0777);
       fs::create_symlink(f, open_dir + "/libx.so");
       return open_dir + "/libx.so";
     },
     ::getuid(), ""},
    {"a link to a file in a folder its group may write", false,
     [](scratch& s) {
       const auto f = s.module("loose");
       ::chmod(parent(f).c_str(), 0770);
       const auto link_dir = parent(s.module("links"));
       // module() has already put a regular file there, and create_symlink fails on an existing
       // name.
       fs::remove(link_dir + "/libx.so");
       fs::create_symlink(f, link_dir + "/libx.so");
       return link_dir + "/libx.so";
     },
     ::getuid(), "/loose is writable by its group"},
    {"file of another user", true,
     [](scratch& s) {
       const auto f = s.module("theirs");
       EXPECT_EQ(::chown(f.c_str(), stranger, stranger), 0);
       return f;
     },
     ::getuid(), "belongs to user id 4242"},
    {"folder of another user", true,
     [](scratch& s) {
       const auto f = s.module("their-dir");
       EXPECT_EQ(::chown(parent(f).c_str(), stranger, stranger), 0);
       return f;
     },
     ::getuid(), "belongs to user id 4242"},
    {"the running user's own file", true,
     [](scratch& s) {
       const auto f = s.module("mine");
       // File and folder both go to the stranger, who is also the user asked about. With the id of
       // the running process the same layout would be refused, as in the two rows above.
       EXPECT_EQ(::chown(f.c_str(), stranger, stranger), 0);
       EXPECT_EQ(::chown(parent(f).c_str(), stranger, stranger), 0);
       return f;
     },
     stranger, ""},
    {"root's file for another user", true, [](scratch& s) { return s.module("roots"); }, stranger,
     ""},
};

TEST(trusted_module_path, accepts_only_files_that_root_or_the_user_alone_could_write) {
  for (const auto& c : trust_cases) {
    SCOPED_TRACE(c.name);
    // Only this row is passed over. GTEST_SKIP would leave the whole test and drop the rows after
    // it.
    if (c.needs_root && ::geteuid() != 0) {
      std::printf("skipped without root: %s\n", c.name);
      continue;
    }
    scratch s;
    const std::string path = c.prepare(s);
    const auto checked = trusted_module_path(path, c.user);
    if (c.refusal.empty()) {
      ASSERT_TRUE(checked.ok()) << checked.err().message;
      // The result must be the resolved path: for the link in /open that is /target/libx.so, not
      // the path that was passed in.
      EXPECT_EQ(*checked, fs::canonical(path).string());
    } else {
      ASSERT_FALSE(checked.ok()) << *checked;
      EXPECT_NE(checked.err().message.find(c.refusal), std::string::npos) << checked.err().message;
    }
  }
}

}  // namespace
}  // namespace mirel::gtk
