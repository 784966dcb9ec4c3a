// The media-keys salt: kept when it is a regular file, else removed without following it.
#include "platform/webkit/media_keys_salt.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace mirel::webkit {
namespace {

namespace fs = std::filesystem;

// The temporary stream is closed at the end of the statement, so the text is on disk before the
// next step reads it. The parent folder must already exist.
void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

// One state of the salt's path: plant creates it, with elsewhere as a folder outside the data
// folder for links to name, and kept says whether anything may remain at the path afterwards.
struct salt_case {
  const char* name;
  std::function<void(const fs::path& salt, const fs::path& elsewhere)> plant;
  bool kept;
};

TEST(media_keys_salt, only_a_regular_file_is_kept_and_nothing_it_names_is_touched) {
  const salt_case cases[] = {
      {"no salt yet", [](const fs::path&, const fs::path&) {}, false},
      {"a regular file", [](const fs::path& s, const fs::path&) { write(s, "12345678"); }, true},
      {"a link to another file",
       [](const fs::path& s, const fs::path& other) { fs::create_symlink(other / "key", s); },
       false},
      {"a link to a folder",
       [](const fs::path& s, const fs::path& other) { fs::create_directory_symlink(other, s); },
       false},
      {"a dangling link",
       [](const fs::path& s, const fs::path& other) { fs::create_symlink(other / "none", s); },
       false},
      {"a pipe",
       [](const fs::path& s, const fs::path&) { ASSERT_EQ(::mkfifo(s.c_str(), 0600), 0); }, false},
      {"a folder holding a link",
       [](const fs::path& s, const fs::path& other) {
         // The folder is not empty, so removing it means removing its contents too, and the link
         // inside must be deleted as a link, without descending into the folder it names.
         fs::create_directory(s);
         fs::create_symlink(other, s / "link");
       },
       false},
  };
  // A writable array is needed because mkdtemp replaces the X characters in place with the name it
  // created.
  char pattern[] = "/tmp/media-keys-salt-XXXXXX";
  // Fatal, since every later path, including those passed to remove_all, is built from this
  // folder.
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path root(pattern);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path data = root / "data", other = root / "other";
    // Each case starts from empty folders, so what an earlier one planted cannot decide a later
    // result.
    fs::remove_all(data);
    fs::remove_all(other);
    fs::create_directories(data / "mediakeys" / "v1");
    fs::create_directories(other);
    // A known text that shows afterwards whether a link was followed and its target deleted or
    // overwritten.
    write(other / "key", "not for pages");
    const fs::path salt = data / "mediakeys" / "v1" / "salt";
    c.plant(salt, other);
    keep_media_keys_salt_a_file(data);
    // symlink_status looks at the entry itself. Plain exists follows links and would report a
    // dangling link as absent even if it had been left in place.
    EXPECT_EQ(fs::exists(fs::symlink_status(salt)), c.kept);
    if (c.kept) {
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(salt)));
    }
    // What a link named is still there, as it was.
    EXPECT_TRUE(fs::is_directory(data / "mediakeys" / "v1"));
    std::ifstream key(other / "key");
    std::string text;
    std::getline(key, text);
    EXPECT_EQ(text, "not for pages");
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace mirel::webkit
