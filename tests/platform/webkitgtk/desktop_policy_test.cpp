// The Linux window's small rules: dropped-file addresses and the desktop's spelling languages.
#include "platform/webkitgtk/desktop_policy.hpp"

#include <gtest/gtest.h>

namespace mirel::gtk {
namespace {

TEST(desktop_policy, a_file_address_in_any_case_is_a_local_file) {
  const struct {
    const char* address;
    bool local;
  } rows[] = {
      {"file:///home/user/report.pdf", true},
      {"FILE:///etc/passwd", true},
      {"File://host/share/x", true},
      {"file:", true},
      {"https://app.mirel.example/", false},
      {"filer:///x", false},
      {"fil", false},
      {"", false},
      {"about:blank", false},
      {" file:///x", false},  // not a file address: WebKit gets it already parsed
  };
  for (const auto& r : rows) EXPECT_EQ(is_local_file_address(r.address), r.local) << r.address;
}

TEST(desktop_policy, spelling_languages_follow_the_desktop_order_once_each) {
  // Encoding and modifier are cut off before duplicates are dropped, so "en_GB.UTF-8@euro" and
  // "en_GB" give one entry at the place of the first. "C" names no language and is left out.
  EXPECT_EQ(spelling_candidates(
                {"de_DE.UTF-8", "de_DE", "de.UTF-8", "de", "en_GB.UTF-8@euro", "en_GB", "en", "C"}),
            (std::vector<std::string>{"de_DE", "de", "en_GB", "en"}));
  EXPECT_EQ(spelling_candidates({"C"}), std::vector<std::string>{});
  EXPECT_EQ(spelling_candidates({"POSIX", "C.UTF-8"}), std::vector<std::string>{});
  // With its encoding cut off, ".UTF-8" leaves an empty name, which is skipped.
  EXPECT_EQ(spelling_candidates({"sr_RS@latin", "sr_RS", ".UTF-8"}),
            std::vector<std::string>{"sr_RS"});
  EXPECT_EQ(spelling_candidates({}), std::vector<std::string>{});
}

}  // namespace
}  // namespace mirel::gtk
