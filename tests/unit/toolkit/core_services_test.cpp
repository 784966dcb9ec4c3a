// The window service's attention request, from the page's request to the window it addresses.
#include "toolkit/core_services.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/fake_platform.hpp"
#include "fakes/test_config.hpp"
#include "toolkit/app.hpp"

namespace mirel::toolkit {
namespace {

using nlohmann::json;

// Sends attention requests through a whole application on the fake platform: a JSON message enters
// at the window's page-message hook, the reply returns through a callback, and an accepted level
// shows up in the fake window's log. running_app owns the application and shares the log with the
// platform. Its constructor runs the application first, because both send and attention reach for
// the first window. Each case builds a new running_app, so no recorded request carries over to the
// next.
const std::string app_page = std::string(testing::test_origin) + "/";

// The test configuration on the fake platform, run until its windows exist.
struct running_app {
  std::shared_ptr<testing::backend_log> log = std::make_shared<testing::backend_log>();
  std::unique_ptr<app> application;

  running_app() {
    auto built = app_builder().build(testing::test_configuration(), testing::fake_platform(log));
    // A constructor cannot use ASSERT_TRUE, which returns from the function it stands in, so a
    // failed build is thrown and gtest reports it as the test's failure.
    if (!built) throw std::runtime_error(built.err().message);
    application = std::move(built.value());
    application->run();  // the fake loop returns once the windows are made
  }

  // at(0) throws if no window was made, where operator[] would be undefined behaviour.
  std::vector<attention_type>& attention() { return log->windows.at(0).log->attention; }

  json send(const json& payload) {
    window* main = application->get_window("main");
    if (!main) throw std::runtime_error("no main window");
    // Filled by the callback below, which captures it by reference. The reply must therefore
    // arrive before on_page_message returns; if it does not, the check after the call throws.
    std::optional<json> reply;
    const json body = {
        {"id", 9}, {"cmd", "plugin:window|request_user_attention"}, {"payload", payload}};
    log->windows.at(0).hooks.on_page_message(*main, request_sender::page, app_page, body.dump(),
                                             [&](std::string text) { reply = json::parse(text); });
    if (!reply) throw std::runtime_error("no reply");
    return *reply;
  }
};

TEST(request_user_attention, asks_the_labelled_window_at_the_given_level) {
  const struct {
    const char* name;
    json payload;
    std::vector<attention_type> expected;
  } cases[] = {
      {"critical, as the desktop bridge sends it",
       {{"label", "main"}, {"value", {{"type", "Critical"}}}},
       {attention_type::critical}},
      {"informational",
       {{"label", "main"}, {"value", {{"type", "Informational"}}}},
       {attention_type::informational}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    running_app a;
    // The reply repeats the id 9 that send put in the message. Success carries a null value, as
    // the request has no result of its own.
    EXPECT_EQ(a.send(c.payload), (json{{"id", 9}, {"ok", true}, {"value", nullptr}}));
    EXPECT_EQ(a.attention(), c.expected);
  }
}

// Labels and levels are matched exactly, case included, so "Main" and "critical" both fail. A
// label that is absent or not a string is reported as missing, while an empty one is treated as a
// label that no window has. The level has to be a record with a type, so the bare string
// "Critical" counts as missing too.
TEST(request_user_attention, an_unknown_window_or_level_is_a_clear_error) {
  const struct {
    const char* name;
    json payload;
    std::string error;
  } cases[] = {
      {"another label",
       {{"label", "settings"}, {"value", {{"type", "Critical"}}}},
       "request_user_attention: no window labelled \"settings\""},
      {"label in another case",
       {{"label", "Main"}, {"value", {{"type", "Critical"}}}},
       "request_user_attention: no window labelled \"Main\""},
      {"empty label",
       {{"label", ""}, {"value", {{"type", "Critical"}}}},
       "request_user_attention: no window labelled \"\""},
      {"no label",
       {{"value", {{"type", "Critical"}}}},
       "request_user_attention: missing window label"},
      {"label not text",
       {{"label", 1}, {"value", {{"type", "Critical"}}}},
       "request_user_attention: missing window label"},
      {"unknown level",
       {{"label", "main"}, {"value", {{"type", "Urgent"}}}},
       "request_user_attention: unknown attention type \"Urgent\""},
      {"level in lower case",
       {{"label", "main"}, {"value", {{"type", "critical"}}}},
       "request_user_attention: unknown attention type \"critical\""},
      {"level as a bare string",
       {{"label", "main"}, {"value", "Critical"}},
       "request_user_attention: missing attention type"},
      {"no level", {{"label", "main"}}, "request_user_attention: missing attention type"},
      {"level record without type",
       {{"label", "main"}, {"value", json::object()}},
       "request_user_attention: missing attention type"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    running_app a;
    EXPECT_EQ(a.send(c.payload), (json{{"id", 9}, {"ok", false}, {"error", c.error}}));
    // The error reply is not enough on its own: a refused request must also leave no trace at the
    // window.
    EXPECT_TRUE(a.attention().empty());
  }
}

}  // namespace
}  // namespace mirel::toolkit
