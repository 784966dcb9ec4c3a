// The URL-scheme registration service: its command-line handling, registration and page commands.
#include "services/deep_link/deep_link.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fakes/fake_platform.hpp"
#include "fakes/fake_scheme_registrar.hpp"
#include "generated/configuration.hpp"
#include "generated/shell_constants.hpp"
#include "toolkit/app.hpp"

namespace mirel::services {
namespace {

// The default command line starts with this path and the service is built with it too, which is
// why the registration test expects "mirel -> /usr/bin/mirel".
constexpr const char* exe = "/usr/bin/mirel";

// The registrar log, event list and backend log are shared with the fakes and the listener, so a
// test can read or change them after the build. The links pointer does not own the service: it
// points into the application and is valid only while that lives.
struct test_app {
  std::unique_ptr<toolkit::app> application;
  deep_link* links = nullptr;
  std::shared_ptr<testing::registrar_log> registrations =
      std::make_shared<testing::registrar_log>();
  std::shared_ptr<std::vector<std::string>> events = std::make_shared<std::vector<std::string>>();
  std::shared_ptr<testing::backend_log> backend = std::make_shared<testing::backend_log>();
};

// An application with only the service (schemes from the shell's configuration), built with
// `args` as its own command line, and a recorder of link events subscribed after the build.
test_app make_app(std::vector<std::string> args = {exe}) {
  test_app t;
  auto config = generated::build_configuration();
  EXPECT_TRUE(config.ok());
  toolkit::app_builder b;
  b.plugin(std::make_unique<deep_link>(
      std::make_unique<testing::fake_scheme_registrar>(t.registrations), exe));
  auto built = b.build(std::move(config.value()), testing::fake_platform(t.backend, args));
  EXPECT_TRUE(built.ok());
  t.application = std::move(built.value());
  t.links = t.application->find_plugin_as<deep_link>("deep-link");
  // The lambda holds its own reference to the event list, so the subscription stays valid when t
  // is returned. Subscribing after the build means that events sent while the service initializes
  // are not recorded.
  t.application->listen(std::string(link_event),
                        [events = t.events](std::string_view p) { events->emplace_back(p); });
  return t;
}

struct cli_case {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> events;     // payloads emitted
  std::optional<std::string> current;  // the recorded link afterwards
};

// The first entry stands for the program, so one link means exactly two entries. The payload is a
// JSON list holding the link as serialized, which is why MIREL:cb?x comes out as mirel:cb?x. The
// mirel2 row rules out matching by prefix: the whole scheme has to agree.
const std::vector<cli_case> cli_cases = {
    {"no arguments", {exe}, {}, std::nullopt},
    {"empty list", {}, {}, std::nullopt},
    {"a mirel link",
     {exe, "mirel://cb?code=1#x"},
     {R"(["mirel://cb?code=1#x"])"},
     "mirel://cb?code=1#x"},
    {"upper-case scheme is the same scheme",
     {exe, "MIREL:cb?x"},
     {R"(["mirel:cb?x"])"},
     "mirel:cb?x"},
    {"the link as the parser serializes it",
     {exe, "mirel://Host/a b?c d#e f"},
     {R"(["mirel://Host/a%20b?c%20d#e%20f"])"},
     "mirel://Host/a%20b?c%20d#e%20f"},
    {"two arguments", {exe, "mirel://cb?code=1", "extra"}, {}, std::nullopt},
    {"a flag before the link", {exe, "--flag", "mirel://cb?code=1"}, {}, std::nullopt},
    {"another scheme", {exe, "https://app.mirel.example/?code=1"}, {}, std::nullopt},
    {"a scheme that begins the same", {exe, "mirel2://cb?code=1"}, {}, std::nullopt},
    {"not a URL", {exe, "cb?code=1"}, {}, std::nullopt},
    {"empty argument", {exe, ""}, {}, std::nullopt},
};

TEST(deep_link, handles_a_command_line_with_exactly_one_link) {
  for (const auto& c : cli_cases) {
    SCOPED_TRACE(c.name);
    auto t = make_app();
    // The application was built with the bare executable path, so an event or recorded link can
    // come only from this call. A fresh application for each row keeps one row's link out of the
    // next.
    t.links->handle_cli(c.args);
    EXPECT_EQ(*t.events, c.events);
    EXPECT_EQ(t.links->current(), c.current);
  }
}

TEST(deep_link, applies_its_handling_to_its_own_command_line_while_it_initializes) {
  // The event goes out before anyone listens; only the recorded link remains.
  auto t = make_app({exe, "mirel://auth/callback?code=first#frag"});
  EXPECT_EQ(t.links->current(), "mirel://auth/callback?code=first#frag");
  EXPECT_TRUE(t.events->empty());
  auto plain = make_app({exe, "--verbose"});
  EXPECT_EQ(plain.links->current(), std::nullopt);
}

TEST(deep_link, registers_every_configured_scheme_for_this_executable) {
  auto t = make_app();
  EXPECT_EQ(t.links->schemes(), std::vector<std::string>{"mirel"});
  EXPECT_TRUE(t.links->register_all().ok());
  EXPECT_EQ(t.registrations->registered, std::vector<std::string>{"mirel -> /usr/bin/mirel"});
  // Set through the shared log after one success, this makes the same registrar fail on the second
  // call. The service has to hand the registrar's message on unchanged.
  t.registrations->fail_with = "read-only home";
  const auto failed = t.links->register_all();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.err().message, "read-only home");
}

TEST(deep_link, its_page_operations_are_granted_to_no_page) {
  auto t = make_app();
  t.application->run();
  auto* main = t.application->get_window("main");
  ASSERT_NE(main, nullptr);
  // The messages are sent as coming from the application's own origin and main window, so the
  // refusal holds even for the application's own page.
  const std::string page = std::string(generated::app_origin) + "/";
  for (const std::string op : {"get_current", "register", "unregister", "is_registered"}) {
    SCOPED_TRACE(op);
    std::string reply;
    // For get_current this builds the command "plugin:deep-link|get_current". The payload names a
    // configured scheme, so register would have something valid to work on if it were let through.
    const std::string body =
        R"({"id":1,"cmd":"plugin:deep-link|)" + op + R"(","payload":{"protocol":"mirel"}})";
    t.backend->windows.at(0).hooks.on_page_message(*main, toolkit::request_sender::page, page, body,
                                                   [&reply](std::string r) { reply = r; });
    // The reply is parsed straight after the call, so it has to arrive before on_page_message
    // returns.
    const auto answer = nlohmann::json::parse(reply);
    EXPECT_EQ(answer["ok"], false);
    EXPECT_EQ(answer["error"], "Command plugin:deep-link|" + op + " not allowed by ACL");
  }
  // Checked after all four operations: the refused register must not have reached the registrar.
  EXPECT_TRUE(t.registrations->registered.empty());
}

}  // namespace
}  // namespace mirel::services
