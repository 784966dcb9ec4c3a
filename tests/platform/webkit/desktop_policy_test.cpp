// The Linux window's small rules: the desktop's spelling languages.
#include "platform/webkit/desktop_policy.hpp"

#include <gtest/gtest.h>

namespace mirel::webkit {
namespace {

TEST(desktop_policy, spelling_languages_follow_the_desktop_order_once_each) {
  EXPECT_EQ(spelling_candidates(
                {"de_DE.UTF-8", "de_DE", "de.UTF-8", "de", "en_GB.UTF-8@euro", "en_GB", "en", "C"}),
            (std::vector<std::string>{"de_DE", "de", "en_GB", "en"}));
  EXPECT_EQ(spelling_candidates({"C"}), std::vector<std::string>{});
  EXPECT_EQ(spelling_candidates({"POSIX", "C.UTF-8"}), std::vector<std::string>{});
  EXPECT_EQ(spelling_candidates({"sr_RS@latin", "sr_RS", ".UTF-8"}),
            std::vector<std::string>{"sr_RS"});
  EXPECT_EQ(spelling_candidates({}), std::vector<std::string>{});
}

TEST(desktop_policy, the_c_locale_checks_american_english_first_then_any_english) {
  EXPECT_EQ(english_spellings[0], "en_US");
  for (std::string_view language : english_spellings) {
    SCOPED_TRACE(std::string(language));
    EXPECT_EQ(language.substr(0, 2), "en");
    // Each is a language WebKit is asked for as the desktop's would be.
    EXPECT_EQ(spelling_candidates({language}), std::vector<std::string>{std::string(language)});
  }
}

}  // namespace
}  // namespace mirel::webkit
