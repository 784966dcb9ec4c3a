// Page requests from decoding to the service: malformed bodies, refusals, and granted calls.
#include "toolkit/router.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/fake_platform.hpp"
#include "fakes/fake_plugin.hpp"
#include "fakes/fake_window.hpp"
#include "fakes/test_config.hpp"
#include "toolkit/app.hpp"

namespace mirel::toolkit {
namespace {

using nlohmann::json;
using testing::fake_plugin;
using testing::fake_window;
using testing::plugin_call;

// A page below the root of the application's origin, so the granted requests also show that a
// grant covers more than the "/" page.
const std::string app_page = std::string(testing::test_origin) + "/inbox";

// An application built from the test configuration, with recording stand-ins for the notification
// and opener services. Requests go straight into the router, as the backend would send them.
struct harness {
  // All three fakes write to this one list, so an empty list means that none of them was called.
  std::shared_ptr<std::vector<plugin_call>> calls = std::make_shared<std::vector<plugin_call>>();
  // The application owns the plugin; this pointer is good for as long as the application lives.
  fake_plugin* notification = nullptr;
  std::unique_ptr<app> application;

  // The chosen behaviour applies to the notification service; the other two fakes keep their
  // default.
  explicit harness(fake_plugin::behaviour how = fake_plugin::behaviour::echo) {
    auto notifier = std::make_unique<fake_plugin>("notification", calls, how);
    // Taken before the move below, after which notifier is null.
    notification = notifier.get();
    auto built = app_builder()
                     .plugin(std::move(notifier))
                     .plugin(std::make_unique<fake_plugin>("opener", calls))
                     .plugin(std::make_unique<fake_plugin>("deep-link", calls))
                     .build(testing::test_configuration(),
                            testing::fake_platform(std::make_shared<testing::backend_log>()));
    if (!built) throw std::runtime_error(built.err().message);
    application = std::move(built.value());
  }

  // Sends one request; returns the decoded reply, or nullopt when none came.
  std::optional<json> send(std::string_view body, std::string_view page = app_page,
                           std::string_view window_label = "main",
                           request_sender from = request_sender::page) {
    fake_window source{std::string(window_label)};
    std::optional<json> reply;
    int replies = 0;
    route_page_request(*application, source, from, page, body, [&](std::string text) {
      ++replies;
      reply = json::parse(text);
    });
    EXPECT_LE(replies, 1) << "a request is answered once";
    return reply;
  }
};

// Builds the text with the fixed id 7, which the expected replies repeat. dump() does the
// escaping, so any identifier can be passed in.
std::string request(std::string_view identifier, const json& payload = json::object()) {
  return json{{"id", 7}, {"cmd", identifier}, {"payload", payload}}.dump();
}

// The id is null where the router could not take one from the body. Otherwise it is the request's
// own.
struct malformed_case {
  std::string_view name;
  std::string body;
  json id;  // the id the reply carries
  std::string_view error;
};

// The brackets sit inside the payload object, which sits inside the request object, so the total
// is depth + 2: nested(62) is 64 levels, just allowed, and nested(80) is 82.
std::string nested(int depth) {
  return R"({"id":1,"cmd":"plugin:notification|notify","payload":{"a":)" + std::string(depth, '[') +
         std::string(depth, ']') + "}}";
}

// Checks run in a fixed order: size, depth and JSON syntax, then "id", "cmd" and "payload". The
// reply carries the id once that has been read, so errors in "cmd" or "payload" can be matched to
// their request.
TEST(router, rejects_malformed_requests_before_any_service) {
  // The filler alone is as long as the limit, so the JSON around it pushes the body over.
  const std::string huge = R"({"id":1,"cmd":"plugin:notification|notify","payload":{"a":")" +
                           std::string(max_request_bytes, 'x') + R"("}})";
  // 500 brackets are far beyond 64 levels, but they are text inside a string. A check that counts
  // characters without following strings would refuse this body.
  const std::string brackets_in_string =
      R"({"id":1,"cmd":"plugin:notification|notify","payload":{"a":")" + std::string(500, '[') +
      R"("}})";
  // Two rows show that depth is checked early. The body from nested(80) has id 1, yet the reply's
  // id is null; and 100000 open brackets are reported as too deep, not as invalid JSON, so the
  // text is refused before its missing end matters.
  const malformed_case cases[] = {
      {"empty body", "", nullptr, "request rejected: not valid JSON"},
      {"plain text", "notify me", nullptr, "request rejected: not valid JSON"},
      {"truncated", R"({"id":1,"cmd":"plugin:notification|notify")", nullptr,
       "request rejected: not valid JSON"},
      {"trailing text", request("plugin:notification|notify") + " x", nullptr,
       "request rejected: not valid JSON"},
      {"invalid UTF-8", "{\"id\":1,\"cmd\":\"plugin:notification|notify\xff\"}", nullptr,
       "request rejected: not valid JSON"},
      {"lone surrogate escape", R"({"id":1,"cmd":"plugin:notification|notify\ud800"})", nullptr,
       "request rejected: not valid JSON"},
      {"array", R"([1,"plugin:notification|notify",{}])", nullptr,
       "request rejected: not a JSON object"},
      {"string", R"("plugin:notification|notify")", nullptr, "request rejected: not a JSON object"},
      {"null", "null", nullptr, "request rejected: not a JSON object"},
      {"missing id", R"({"cmd":"plugin:notification|notify","payload":{}})", nullptr,
       R"(request rejected: "id" must be an integer)"},
      {"id as text", R"({"id":"1","cmd":"plugin:notification|notify"})", nullptr,
       R"(request rejected: "id" must be an integer)"},
      {"fractional id", R"({"id":1.5,"cmd":"plugin:notification|notify"})", nullptr,
       R"(request rejected: "id" must be an integer)"},
      {"missing command", R"({"id":3,"payload":{}})", 3,
       R"(request rejected: "cmd" must be a string)"},
      {"command as number", R"({"id":3,"cmd":42})", 3,
       R"(request rejected: "cmd" must be a string)"},
      {"command as array", R"({"id":3,"cmd":["plugin:notification|notify"]})", 3,
       R"(request rejected: "cmd" must be a string)"},
      {"payload as array", R"({"id":4,"cmd":"plugin:notification|notify","payload":[]})", 4,
       R"(request rejected: "payload" must be an object)"},
      {"payload as text", R"({"id":4,"cmd":"plugin:notification|notify","payload":"{}"})", 4,
       R"(request rejected: "payload" must be an object)"},
      {"payload null", R"({"id":4,"cmd":"plugin:notification|notify","payload":null})", 4,
       R"(request rejected: "payload" must be an object)"},
      {"nested too deeply", nested(80), nullptr, "request rejected: nested deeper than 64 levels"},
      {"very deep, unterminated", std::string(100000, '['), nullptr,
       "request rejected: nested deeper than 64 levels"},
      {"too large", huge, nullptr, "request rejected: larger than 8388608 bytes"},
  };
  // One application serves all rows, so the check after the loop covers each of them.
  harness h;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reply = h.send(c.body);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->at("ok"), false);
    EXPECT_EQ(reply->at("id"), c.id);
    EXPECT_EQ(reply->at("error"), c.error);
  }
  EXPECT_TRUE(h.calls->empty()) << "a malformed request reached a service";

  // The limits are on structure, not on look-alike text: these reach the service.
  for (const auto& [name, body] :
       {std::pair<std::string_view, std::string>{"brackets inside a string", brackets_in_string},
        {"nesting at the limit", nested(62)}}) {
    SCOPED_TRACE(name);
    const auto reply = h.send(body);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->at("ok"), true);
  }
  // One call for each of the two accepted bodies; together with the empty list before, this shows
  // that nothing else got through.
  EXPECT_EQ(h.calls->size(), 2u);
}

struct refusal_case {
  std::string_view name;
  std::string page;
  std::string_view window;
  std::string identifier;
  std::string error;
};

// Permission is checked before the command is looked up. The unknown command "hello" gets the ACL
// text from a foreign origin and "not found" from the application's page, so a foreign page cannot
// learn which commands exist.
TEST(router, refuses_with_the_exact_texts_and_reaches_no_service) {
  const std::string app = std::string(testing::test_origin);
  // Identifiers are compared and repeated exactly as sent. The trailing blank makes another
  // command, and so two spaces in its message; the empty command leaves two spaces as well.
  const refusal_case cases[] = {
      {"opener from the app", app + "/", "main", "plugin:opener|open_url",
       "Command plugin:opener|open_url not allowed by ACL"},
      {"deep link from the app", app + "/", "main", "plugin:deep-link|get_current",
       "Command plugin:deep-link|get_current not allowed by ACL"},
      {"set_title from the app", app + "/", "main", "plugin:window|set_title",
       "Command plugin:window|set_title not allowed by ACL"},
      {"notify from another origin", "https://other.example/", "main", "plugin:notification|notify",
       "Command plugin:notification|notify not allowed by ACL"},
      {"own command from another origin", "https://other.example/", "main", "hello",
       "Command hello not allowed by ACL"},
      {"notify from another window", app + "/", "popup", "plugin:notification|notify",
       "Command plugin:notification|notify not allowed by ACL"},
      {"trailing blank kept in the text", app + "/", "main", "plugin:notification|notify ",
       "Command plugin:notification|notify  not allowed by ACL"},
      {"unparsable page address", "not a url", "main", "plugin:notification|notify",
       "Command plugin:notification|notify not allowed by ACL"},
      {"own command from the app", app + "/", "main", "hello", "Command hello not found"},
      {"empty command from the app", app + "/", "main", "", "Command  not found"},
      {"granted, but the service has no such operation", app + "/", "main", "plugin:app|name",
       "Command plugin:app|name not found"},
  };
  harness h;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The same payload goes with each command. It has the url that opener would need, so a refusal
    // there cannot be blamed on a missing argument.
    const auto reply =
        h.send(request(c.identifier, {{"url", "https://example.com/"}}), c.page, c.window);
    ASSERT_TRUE(reply.has_value());
    // Comparing the whole reply also catches extra fields, which would tell a refused page more
    // than the text does.
    EXPECT_EQ(*reply, (json{{"id", 7}, {"ok", false}, {"error", c.error}}));
  }
  EXPECT_TRUE(h.calls->empty()) << "a refused request reached a service";
}

// The shell's error page has no route to the host: whatever its bridge sends, from whatever
// address the relay read, is rejected with one text, so its promise settles as any refusal does.
TEST(router, answers_the_error_page_with_one_refusal_and_reaches_no_service) {
  const std::string app = std::string(testing::test_origin);
  const struct {
    std::string_view name, page, body;
    json reply;
  } cases[] = {
      {"a granted request at the error page's address",
       "about:blank",
       R"({"id":3,"cmd":"plugin:notification|is_permission_granted","payload":{}})",
       {{"id", 3}, {"ok", false}, {"error", error_page_refusal}}},
      {"read as the app's address",
       app + "/",
       R"({"id":4,"cmd":"plugin:notification|notify","payload":{"options":{"title":"x"}}})",
       {{"id", 4}, {"ok", false}, {"error", error_page_refusal}}},
      {"the link-click interceptor's request",
       "about:blank",
       R"({"id":5,"cmd":"plugin:opener|open_url","payload":{"url":"https://example.com/"}})",
       {{"id", 5}, {"ok", false}, {"error", error_page_refusal}}},
      {"a command nobody has",
       "about:blank",
       R"({"id":6,"cmd":"hello"})",
       {{"id", 6}, {"ok", false}, {"error", error_page_refusal}}},
      {"malformed stays malformed",
       "about:blank",
       R"({"cmd":"hello"})",
       {{"id", nullptr}, {"ok", false}, {"error", "request rejected: \"id\" must be an integer"}}},
  };
  harness h;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    const auto reply = h.send(c.body, c.page, "main", request_sender::error_page);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(*reply, c.reply);
  }
  EXPECT_TRUE(h.calls->empty()) << "a request from the error page reached a service";
}

// The fake echoes what it receives, so the arguments are checked twice: in the recorded call and
// in the reply.
TEST(router, a_granted_request_reaches_its_service_with_its_arguments) {
  harness h;
  // The nested record and the character outside ASCII must come through decoding and encoding
  // unchanged.
  const json payload = {{"options", {{"title", "Hi"}, {"body", "there ☃"}}}};
  const auto reply = h.send(request("plugin:notification|notify", payload));
  ASSERT_EQ(h.calls->size(), 1u);
  EXPECT_EQ(h.calls->at(0).operation, "notify");
  EXPECT_EQ(h.calls->at(0).args, payload);
  // The service is handed the grants that matched the request; here one matches.
  EXPECT_EQ(h.calls->at(0).grants, 1u) << "the local grant";
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(
      *reply,
      (json{{"id", 7}, {"ok", true}, {"value", {{"operation", "notify"}, {"args", payload}}}}));

  // Without a payload the service gets an empty record.
  h.calls->clear();
  // A negative id is still an integer, and it comes back as it was sent.
  const auto bare = h.send(R"({"id":-2,"cmd":"plugin:notification|is_permission_granted"})");
  ASSERT_EQ(h.calls->size(), 1u);
  EXPECT_EQ(h.calls->at(0).args, json::object());
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ(bare->at("id"), -2);
}

TEST(router, services_that_fail_still_answer_once) {
  struct service_case {
    std::string_view name;
    fake_plugin::behaviour how;
    std::string error;
  };
  const service_case cases[] = {
      {"operation unknown to the service", fake_plugin::behaviour::not_found,
       "Command plugin:notification|notify not found"},
      {"service throws", fake_plugin::behaviour::throws,
       "Command plugin:notification|notify failed: bad argument record"},
      {"service drops the request", fake_plugin::behaviour::drops,
       "request dropped without an answer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    harness h(c.how);
    const auto reply = h.send(request("plugin:notification|notify"));
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(*reply, (json{{"id", 7}, {"ok", false}, {"error", c.error}}));
  }

  // A service may answer later, after the router has returned.
  harness h(fake_plugin::behaviour::defers);
  fake_window source{"main"};
  std::vector<std::string> replies;
  route_page_request(*h.application, source, request_sender::page, app_page,
                     request("plugin:notification|notify"),
                     [&](std::string text) { replies.push_back(std::move(text)); });
  EXPECT_TRUE(replies.empty());
  ASSERT_TRUE(h.notification->deferred.has_value());
  h.notification->deferred->resolve("later");
  h.notification->deferred.reset();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(json::parse(replies[0]), (json{{"id", 7}, {"ok", true}, {"value", "later"}}));
}

// A backend's answer owns what it answers through (a webview's reply handle): it moves along with
// the request, never copied, and what it owns goes once the request is answered or dropped.
TEST(route_page_request, moves_the_backends_answer_through_to_the_service_and_lets_it_go) {
  // Stands for a reply handle: it can only move, and it counts the replies sent through it.
  struct reply_handle {
    std::shared_ptr<std::vector<std::string>> sent;
  };
  for (const auto how : {fake_plugin::behaviour::defers, fake_plugin::behaviour::drops}) {
    SCOPED_TRACE(how == fake_plugin::behaviour::defers ? "answered late" : "dropped");
    harness h(how);
    fake_window source{"main"};
    auto sent = std::make_shared<std::vector<std::string>>();
    auto handle = std::make_unique<reply_handle>(reply_handle{sent});
    route_page_request(*h.application, source, request_sender::page, app_page,
                       request("plugin:notification|notify"),
                       [handle = std::move(handle)](std::string text) {
                         handle->sent->push_back(std::move(text));
                       });
    if (how == fake_plugin::behaviour::defers) {
      EXPECT_TRUE(sent->empty());
      EXPECT_EQ(sent.use_count(), 2) << "the answer waits with the service's responder";
      h.notification->deferred->resolve("later");
      h.notification->deferred.reset();
    }
    ASSERT_EQ(sent->size(), 1u);
    EXPECT_EQ(json::parse(sent->at(0))["ok"], how == fake_plugin::behaviour::defers);
    EXPECT_EQ(sent.use_count(), 1) << "the answer is let go once it has answered";
  }
}

}  // namespace
}  // namespace mirel::toolkit
