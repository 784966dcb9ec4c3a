// The system URL opener: which addresses reach the desktop, and its page operation.
#include "services/opener/opener.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fakes/fake_platform.hpp"
#include "fakes/fake_url_opener.hpp"
#include "generated/configuration.hpp"
#include "generated/shell_constants.hpp"
#include "toolkit/app.hpp"
#include "url/url.hpp"

namespace mirel::services {
namespace {

struct open_case {
  const char* name;
  const char* address;
  bool launched;
};

const std::vector<open_case> open_cases = {
    {"https", "https://login.idp.example/auth/v1/authorize?x=1#f", true},
    {"http", "http://example.com/", true},
    {"mailto", "mailto:someone@example.com", true},
    {"tel", "tel:+100", true},
    {"file", "file:///etc/passwd", false},
    {"javascript", "javascript:alert(1)", false},
    {"a custom scheme", "someproto://login.idp.example/auth/v1/authorize", false},
    {"our own scheme", "mirel://cb?code=1", false},
    {"data", "data:text/html,hi", false},
};

TEST(opener, hands_only_web_mail_and_phone_addresses_to_the_desktop) {
  for (const auto& c : open_cases) {
    SCOPED_TRACE(c.name);
    auto log = std::make_shared<testing::opener_log>();
    opener o(false, std::make_unique<testing::fake_url_opener>(log));
    const auto target = url::parse(c.address);
    ASSERT_TRUE(target);
    EXPECT_EQ(o.open_url(*target).ok(), c.launched);
    EXPECT_EQ(log->opened,
              c.launched ? std::vector<std::string>{target->href()} : std::vector<std::string>{});
  }
}

TEST(opener, reports_the_desktops_failure) {
  auto log = std::make_shared<testing::opener_log>();
  log->fail_with = "no default browser";
  opener o(false, std::make_unique<testing::fake_url_opener>(log));
  const auto r = o.open_url(*url::parse("https://example.com/"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.err().message, "no default browser");
}

TEST(opener, its_page_operation_is_granted_to_no_page) {
  auto log = std::make_shared<testing::opener_log>();
  auto backend = std::make_shared<testing::backend_log>();
  toolkit::app_builder b;
  b.plugin(std::make_unique<opener>(true, std::make_unique<testing::fake_url_opener>(log)));
  auto config = generated::build_configuration();
  ASSERT_TRUE(config.ok());
  auto built = b.build(std::move(config.value()), testing::fake_platform(backend));
  ASSERT_TRUE(built.ok());
  auto& application = **built;
  application.run();
  auto* main = application.get_window("main");
  ASSERT_NE(main, nullptr);
  const std::string page = std::string(generated::app_origin) + "/";
  for (const auto* address : {"https://example.com/", "mailto:a@example.com"}) {
    SCOPED_TRACE(address);
    std::string reply;
    const std::string body = R"({"id":7,"cmd":"plugin:opener|open_url","payload":{"url":")" +
                             std::string(address) + R"("}})";
    application.handle_page_message(*main, page, body, [&reply](std::string r) { reply = r; });
    const auto answer = nlohmann::json::parse(reply);
    EXPECT_EQ(answer["ok"], false);
    EXPECT_EQ(answer["error"], "Command plugin:opener|open_url not allowed by ACL");
  }
  EXPECT_TRUE(log->opened.empty());
}

}  // namespace
}  // namespace mirel::services
