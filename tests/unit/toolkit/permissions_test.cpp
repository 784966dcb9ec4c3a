// The permission authority's own rules: label patterns, and a build that refuses bad patterns.
#include "toolkit/permissions.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

namespace mirel::toolkit {
namespace {

// A pattern has to cover the whole label. "*" takes any run of characters, even none, and "?"
// takes exactly one. In "*-view" against "a-b-view" the star must take "a-b", so stopping at the
// first "-" would miss the match.
TEST(wildcard_pattern, matches_labels) {
  struct wildcard_case {
    std::string_view name, pattern, label;
    bool matches;
  };
  const wildcard_case cases[] = {
      {"literal", "main", "main", true},
      {"literal is whole", "main", "main-2", false},
      {"literal is case-sensitive", "main", "MAIN", false},
      {"star matches any run", "settings-*", "settings-display", true},
      {"star matches nothing", "settings-*", "settings-", true},
      {"star needs the prefix", "settings-*", "setting", false},
      {"star alone", "*", "", true},
      {"question is one character", "m?in", "main", true},
      {"question is not zero", "m?in", "min", false},
      {"star then literal tail", "*-view", "a-b-view", true},
      {"star then literal tail misses", "*-view", "a-b-views", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto p = wildcard_pattern::parse(c.pattern);
    // value() is read next, so a pattern that did not parse must end the test here.
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p.value().matches(c.label), c.matches);
  }
}

// "[0-9]" and "{a,b}" are not part of this pattern language. Taking them literally would give a
// grant that quietly misses the labels it was written for, so the whole build is refused.
TEST(permission_authority, start_up_fails_on_a_pattern_that_does_not_parse) {
  struct bad_case {
    std::string_view name;
    grant_source grant;
  };
  const bad_case cases[] = {
      {"class syntax in a window label", {true, "", {"main[0-9]"}, {}, std::nullopt}},
      {"alternation in a webview label", {true, "", {"main"}, {"{a,b}"}, std::nullopt}},
      {"remote pattern that is no pattern", {false, "https://(", {"main"}, {}, std::nullopt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One command with one grant, so the pattern under test is the sole reason for the build to
    // fail.
    const std::vector<grant_row_source> rows = {{"plugin:notification|notify", {c.grant}}};
    const auto a = permission_authority::build({}, rows, {}, false);
    EXPECT_FALSE(a.ok());
  }
}

}  // namespace
}  // namespace mirel::toolkit
