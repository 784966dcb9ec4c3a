// The shell's error page: what it says, what it offers, and that nothing in it fetches or runs.
#include "toolkit/error_page.hpp"

#include <gtest/gtest.h>

#include <string>

namespace mirel::toolkit {
namespace {

// Builds the error page for different kinds of failure and searches the HTML text for what must
// and must not be in it. error_page_html takes the kind, the host, a detail text and the retry
// address, and puts them into slots marked with @. Values are escaped on the way in, so the tests
// look for the escaped forms. Nothing is rendered; the checks are plain string searches.
TEST(error_page, says_what_failed_and_offers_the_retry_address) {
  const auto page =
      error_page_html(failure_kind::unreachable, "app.example",
                      "Could not connect: Connection refused", "https://app.example/a?b=1");
  // The apostrophe is written as an entity in the page, so a search for the plain character would
  // miss it.
  EXPECT_NE(page.find("Can&#39;t reach app.example"), std::string::npos);
  EXPECT_NE(page.find("Could not connect: Connection refused"), std::string::npos);
  EXPECT_NE(page.find("href=\"https://app.example/a?b=1\">Try again"), std::string::npos);
  // Works because none of the values passed in this test contains an @ itself.
  EXPECT_EQ(page.find('@'), std::string::npos) << "a slot was left unfilled";
}

TEST(error_page, fetches_nothing_and_runs_no_script_of_its_own) {
  for (const auto kind :
       {failure_kind::unreachable, failure_kind::untrusted, failure_kind::server_error,
        failure_kind::process_ended, failure_kind::process_given_up}) {
    const auto page = error_page_html(kind, "app.example", "", "https://app.example/");
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("src="), std::string::npos);
    EXPECT_EQ(page.find("url("), std::string::npos);
    EXPECT_EQ(page.find("@import"), std::string::npos);
    // This policy blocks loading by default, which also covers ways to fetch that the searches
    // above do not list.
    EXPECT_NE(page.find("default-src 'none'"), std::string::npos);
  }
}

// The detail contains @RETRY@, which looks like a slot, and must come out as plain text. Filling
// slots by repeated replacement over the whole page could put the retry address there.
TEST(error_page, no_value_can_add_markup_or_fill_another_slot) {
  const auto page = error_page_html(failure_kind::server_error, "a.example",
                                    "<img src=x onerror=alert(1)> @RETRY@",
                                    "https://a.example/\"><script>x</script>");
  EXPECT_EQ(page.find("<img"), std::string::npos);
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_NE(page.find("&lt;img src=x onerror=alert(1)&gt; @RETRY@"), std::string::npos);
  // The quote has to become an entity, or it would end the href value early and the rest would be
  // read as markup.
  EXPECT_NE(page.find("href=\"https://a.example/&quot;&gt;&lt;script&gt;x&lt;/script&gt;\""),
            std::string::npos);
}

TEST(error_page, a_certificate_failure_offers_no_way_past_it) {
  const auto page = error_page_html(failure_kind::untrusted, "app.example",
                                    "The certificate is not trusted.", "https://app.example/");
  EXPECT_NE(page.find("is not secure"), std::string::npos);
  // The search is case-sensitive, hence both spellings of "proceed".
  for (const char* bypass : {"Proceed", "proceed", "anyway", "Continue", "exception"})
    EXPECT_EQ(page.find(bypass), std::string::npos) << bypass;
}

}  // namespace
}  // namespace mirel::toolkit
