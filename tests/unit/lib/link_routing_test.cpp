// Deep links: the in-app address, the link-event payload, the page script, and the routing of a
// link from a command line into the main window.
#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <memory>
#include <string>
#include <vector>

#include "fakes/fake_instance_channel.hpp"
#include "fakes/fake_platform.hpp"
#include "fakes/fake_scheme_registrar.hpp"
#include "generated/configuration.hpp"
#include "generated/shell_constants.hpp"
#include "lib/shell.hpp"
#include "services/deep_link/deep_link.hpp"
#include "services/single_instance/single_instance.hpp"
#include "url/url.hpp"

namespace mirel::shell {
namespace {

// Checks how a deep link becomes a page change, first in pieces and then end to end. A link is
// parsed and in_app_address keeps its query and fragment on the app's root; first_link takes a
// link out of an event payload, and location_replace_script turns the address into a script that
// is run in a real JavaScript engine. The later tests build a whole application over fakes, where
// second_launch or an emitted link event must end in one evaluated script and one focus request on
// the main window. What the fakes saw sits in shared logs, read after run() has created the window
// and called setup_step.
constexpr std::string_view origin = "https://app.example";

// The link is given unparsed and the address is the exact text expected after parsing. The same
// rows later supply addresses to the script test, so a row added here is checked there too.
struct address_case {
  const char* name;
  const char* link;
  const char* address;
};

const std::vector<address_case> address_cases = {
    {"query only", "mirel://auth/callback?code=abc&state=xyz",
     "https://app.example/?code=abc&state=xyz"},
    {"fragment only", "mirel://cb#access_token=t", "https://app.example/#access_token=t"},
    {"query and fragment", "mirel://cb/deep/path?a=1#part", "https://app.example/?a=1#part"},
    {"neither", "mirel://cb/some/path", "https://app.example/"},
    {"scheme only", "mirel:", "https://app.example/"},
    {"bare question mark", "mirel://cb?", "https://app.example/?"},
    {"bare number sign", "mirel://cb#", "https://app.example/#"},
    {"both bare", "mirel://cb?#", "https://app.example/?#"},
    {"a second ? and # stay in their parts", "mirel://cb?a?b#c#d", "https://app.example/?a?b#c#d"},
    {"user, host, port and path are dropped", "mirel://u:p@other.example:99/x/y?q",
     "https://app.example/?q"},
    {"apostrophe in query and fragment", "mirel://cb?a='1'#b='2'",
     "https://app.example/?a='1'#b='2'"},
    {"quotation mark is percent-encoded by parsing", "mirel://cb?a=\"1\"#b=\"2\"",
     "https://app.example/?a=%221%22#b=%222%22"},
    {"backslash in query and fragment", "mirel://cb?a=\\1#b=\\2",
     "https://app.example/?a=\\1#b=\\2"},
    {"U+2028 is percent-encoded by parsing", "mirel://cb?a=\xe2\x80\xa8#b=\xe2\x80\xa8",
     "https://app.example/?a=%E2%80%A8#b=%E2%80%A8"},
    {"percent-encoding is kept, not decoded", "mirel://cb?a=%2F%20#%41",
     "https://app.example/?a=%2F%20#%41"},
    {"script-looking text", "mirel://cb?</script><script>x()</script>#');x();//",
     "https://app.example/?%3C/script%3E%3Cscript%3Ex()%3C/script%3E#');x();//"},
};

TEST(in_app_address, keeps_the_links_query_and_fragment_on_the_root) {
  for (const auto& c : address_cases) {
    SCOPED_TRACE(c.name);
    const auto link = url::parse(c.link);
    // Stops the test here, because the next line dereferences the parsed link.
    ASSERT_TRUE(link) << c.link;
    EXPECT_EQ(in_app_address(origin, *link), c.address);
  }
}

TEST(first_link, reads_a_json_array_of_urls) {
  struct row {
    const char* name;
    const char* payload;
    // The expected href, or nullopt where the payload must be refused.
    std::optional<std::string> link;
  };
  const std::vector<row> rows = {
      {"one link", R"(["mirel://cb?code=1"])", "mirel://cb?code=1"},
      {"white space around", " \n[ \"mirel://cb#x\" ]\t", "mirel://cb#x"},
      {"two links: the first", R"(["mirel://one?a","mirel://two?b"])", "mirel://one?a"},
      {"any scheme parses", R"(["https://other.example/?x"])", "https://other.example/?x"},
      {"not JSON", "mirel://cb?code=1", std::nullopt},
      {"truncated JSON", R"(["mirel://cb")", std::nullopt},
      {"trailing garbage", R"(["mirel://cb"] x)", std::nullopt},
      {"not an array", R"({"url":"mirel://cb"})", std::nullopt},
      {"a bare string", R"("mirel://cb")", std::nullopt},
      {"empty array", "[]", std::nullopt},
      {"a non-URL element", R"(["not a url"])", std::nullopt},
      {"a non-URL after a link", R"(["mirel://cb?a","not a url"])", std::nullopt},
      {"a number element", R"([1])", std::nullopt},
      {"null element", R"([null])", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const auto link = first_link(r.payload);
    // Presence is compared first and ends the test on a mismatch, so the expected value is
    // dereferenced below only when there is one.
    ASSERT_EQ(link.has_value(), r.link.has_value());
    if (link) {
      EXPECT_EQ(link->href(), *r.link);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The page script, run in JavaScriptCore against a `location` that records what it is asked.

struct js_run {
  std::string calls;       // JSON of every replace() call's arguments
  std::string exception;   // empty when none
  bool globals_unchanged;  // no global was added or removed
  std::string canary;      // a global the script must not touch
};

// Each call gets a context of its own, so globals left by one script cannot reach the next. The
// prelude sets up the recorder, the script runs, an exception is copied out, and only then are the
// results read back as text.
js_run run_in_jsc(const std::string& script) {
  JSCContext* context = jsc_context_new();
  // The arguments are copied into a true array, since JSON would write an arguments object as
  // {"0":...}; a surplus argument would show up too. A call to assign instead of replace spoils
  // the canary. The var declarations exist before the first statement runs, so the name "before"
  // is already in the list it stores and does not count as an added global later.
  const char* prelude =
      "var window = globalThis;"
      "var calls = [];"
      "var canary = 'untouched';"
      "globalThis.location = { replace: function () { "
      "calls.push(Array.prototype.slice.call(arguments)); },"
      "  assign: function () { canary = 'assign'; } };"
      "var before = Object.getOwnPropertyNames(globalThis).sort().join(',');";
  JSCValue* v = jsc_context_evaluate(context, prelude, -1);
  g_object_unref(v);
  // The length is passed along, so the whole script is evaluated and not just the part up to a
  // zero byte.
  v = jsc_context_evaluate(context, script.data(), static_cast<gssize>(script.size()));
  g_object_unref(v);
  js_run run;
  if (JSCException* e = jsc_context_get_exception(context)) {
    // The message belongs to the exception, which the context owns, so it is copied before the
    // exception is cleared.
    run.exception = jsc_exception_get_message(e);
    jsc_context_clear_exception(context);
  }
  // The engine returns an allocated string and a reference to the value. Both are released here
  // once the text has been copied.
  auto read = [context](const char* expression) {
    JSCValue* value = jsc_context_evaluate(context, expression, -1);
    gchar* text = jsc_value_to_string(value);
    std::string s = text;
    g_free(text);
    g_object_unref(value);
    return s;
  };
  run.calls = read("JSON.stringify(calls)");
  // The names are sorted on both sides, so only an added or removed global makes a difference, not
  // a change of order. The boolean comes back as the text "true".
  run.globals_unchanged =
      read("before === Object.getOwnPropertyNames(globalThis).sort().join(',')") == "true";
  run.canary = read("canary");
  g_object_unref(context);
  return run;
}

// The address must come back from the engine as the same string it went in as. A character that
// ended the literal early would show as an exception, a changed argument, a new global or a
// changed canary.
TEST(location_replace_script, hands_exactly_the_address_to_replace_and_nothing_else) {
  struct row {
    const char* name;
    std::string address;
  };
  // Each row aims at one way out of a string literal or a script element, and most carry an
  // assignment to the canary that would run if the way were open. U+2028 and U+2029 are here
  // because older JavaScript took them as line ends inside a literal.
  std::vector<row> rows = {
      {"plain", "https://app.example/?code=1#x"},
      {"apostrophe", "https://app.example/?a=');canary='hit';('#b='"},
      {"quotation mark", "https://app.example/?a=\");canary=\"hit\";(\"#\""},
      {"backslash", "https://app.example/?a=\\');canary='hit';//\\#\\"},
      {"backslash before a quotation mark", "https://app.example/?\\\"+(canary='hit')+\\\""},
      {"U+2028 line separator",
       "https://app.example/?a=\xe2\x80\xa8"
       "canary='hit'#\xe2\x80\xa8"},
      {"U+2029 paragraph separator", "https://app.example/?\xe2\x80\xa9);canary='hit';//"},
      {"newline and carriage return", "https://app.example/?a\n);canary='hit';//\r#"},
      {"closing script tag", "https://app.example/?</script><script>canary='hit'</script>"},
      {"template and comment", "https://app.example/?`${canary='hit'}`/*#*/"},
      {"non-ASCII", "https://app.example/?z\xc3\xab\xe2\x82\xac\xf0\x9f\x98\x80"},
  };
  // And the addresses the listener builds from hostile links.
  for (const auto& c : address_cases) {
    const auto link = url::parse(c.link);
    ASSERT_TRUE(link);
    rows.push_back({c.name, in_app_address(origin, *link)});
  }
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const auto run = run_in_jsc(location_replace_script(r.address));
    EXPECT_EQ(run.exception, "");
    EXPECT_EQ(run.calls, nlohmann::json::array({nlohmann::json::array({r.address})}).dump());
    EXPECT_TRUE(run.globals_unchanged);
    EXPECT_EQ(run.canary, "untouched");
  }
}

// ---------------------------------------------------------------------------------------------
// Routing: the setup step, the listener and the second-launch callback in a test application.

constexpr const char* exe = "/usr/bin/mirel";

// The fakes hold the same logs through shared pointers, so a test can read them after the fakes
// themselves have been moved into the application.
struct routed_app {
  std::unique_ptr<toolkit::app> application;
  std::shared_ptr<testing::backend_log> backend = std::make_shared<testing::backend_log>();
  std::shared_ptr<testing::registrar_log> registrations =
      std::make_shared<testing::registrar_log>();
  // Valid only once run() has created the window; before that, at(0) throws.
  testing::window_log& main_log() { return *backend->windows.at(0).log; }
};

// The deep-link service over a recording registrar, the setup step, and a run of the event loop
// (which creates the main window and then calls the setup step).
std::unique_ptr<routed_app> make_routed_app(std::vector<std::string> args = {exe},
                                            std::string registration_failure = {}) {
  auto r = std::make_unique<routed_app>();
  // Set before the run, because the setup step asks for the registration during it.
  r->registrations->fail_with = std::move(registration_failure);
  toolkit::app_builder b;
  b.plugin(std::make_unique<services::deep_link>(
               std::make_unique<testing::fake_scheme_registrar>(r->registrations), exe))
      .setup(&setup_step);
  auto config = generated::build_configuration();
  // EXPECT is used because ASSERT returns without a value, which this function's return type does
  // not permit.
  EXPECT_TRUE(config.ok());
  auto built = b.build(std::move(config.value()), testing::fake_platform(r->backend, args));
  EXPECT_TRUE(built.ok());
  r->application = std::move(built.value());
  // The run returns but the application lives on in the result, so tests can emit events and call
  // second_launch against a window and listener that are in place.
  EXPECT_EQ(r->application->run(), 0);
  return r;
}

// The expected script comes from the function under test above, so the routing tests check which
// address is chosen and leave the escaping to the engine test. The tail carries its own "?" or
// "#": "?code=1" gives the origin followed by "/?code=1".
std::string replace_script_for(std::string_view tail) {
  return location_replace_script(std::string(generated::app_origin) + "/" + std::string(tail));
}

TEST(setup_step, registers_the_schemes_and_succeeds_even_when_that_fails) {
  for (const std::string failure : {"", "cannot write mimeapps.list"}) {
    SCOPED_TRACE(failure.empty() ? "registration works" : "registration fails");
    ::testing::internal::CaptureStderr();
    // The capture has to start before this call, since the setup step runs inside it and prints
    // there.
    auto r = make_routed_app({exe}, failure);
    // A failure says so in one line; success says nothing.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              failure.empty() ? "" : "cannot register the link schemes: " + failure + "\n");
    // The attempt is logged in both passes, so the failing pass proves that registration was tried
    // and its error survived.
    EXPECT_EQ(r->registrations->registered, std::vector<std::string>{"mirel -> /usr/bin/mirel"});
    ASSERT_EQ(r->backend->windows.size(), 1u);
    // The listener is subscribed either way.
    r->application->emit(services::link_event, R"(["mirel://cb?code=1"])");
    EXPECT_EQ(r->main_log().evals, std::vector<std::string>{replace_script_for("?code=1")});
  }
}

// The listener does its work inside emit(), as the checks follow with no further turn of the loop.
// A refused payload must leave the window wholly alone: no script and no focus request.
TEST(deep_link_listener, replaces_the_main_pages_location_then_focuses_the_window) {
  struct row {
    const char* name;
    const char* payload;
    std::vector<std::string> evals;
    int focus_requests;
  };
  const std::vector<row> rows = {
      {"a link",
       R"(["mirel://auth/callback?code=1&state=s#x"])",
       {replace_script_for("?code=1&state=s#x")},
       1},
      {"two links: the first only",
       R"(["mirel://a?first","mirel://b?second"])",
       {replace_script_for("?first")},
       1},
      {"not JSON", "mirel://cb?code=1", {}, 0},
      {"not an array", R"({"0":"mirel://cb"})", {}, 0},
      {"empty array", "[]", {}, 0},
      {"a non-URL element", R"(["mirel://cb?a", "::"])", {}, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto r = make_routed_app();
    r->application->emit(services::link_event, row.payload);
    EXPECT_EQ(r->main_log().evals, row.evals);
    EXPECT_EQ(r->main_log().focus_requests, row.focus_requests);
  }
}

TEST(deep_link_listener, focuses_even_when_the_evaluation_fails) {
  // A window whose evaluation fails: the focus request still follows.
  auto log = std::make_shared<testing::backend_log>();
  // Makes the fake window refuse every script. No deep-link plugin is added here, so it is the
  // setup step alone that subscribes the listener.
  log->eval_error = "no page";
  toolkit::app_builder b;
  b.setup(&setup_step);
  auto built =
      b.build(std::move(generated::build_configuration().value()), testing::fake_platform(log));
  ASSERT_TRUE(built.ok());
  (*built)->run();
  ASSERT_EQ(log->windows.size(), 1u);
  (*built)->emit(services::link_event, R"(["mirel://cb?code=1"])");
  // A refused script is not logged, so the single focus request below cannot be owed to a
  // successful evaluation.
  EXPECT_TRUE(log->windows[0].log->evals.empty());
  EXPECT_EQ(log->windows[0].log->focus_requests, 1);
}

TEST(deep_link_listener, without_a_main_window_the_link_is_dropped) {
  auto r = make_routed_app();
  auto& application = *r->application;
  // The only window closes; its log outlives it.
  auto log = r->backend->windows.at(0).log;
  // Plays the part of the backend reporting that the window has closed. The loop is then run again
  // before the window is looked up, so that anything the close left queued is done.
  r->backend->windows.at(0).hooks.on_closed(*application.get_window("main"));
  application.loop().run([] {});
  // The premise of the test: the listener must now find no main window, and emitting must still
  // return normally.
  ASSERT_EQ(application.get_window("main"), nullptr);
  application.emit(services::link_event, R"(["mirel://cb?code=1"])");
  EXPECT_TRUE(log->evals.empty());
  EXPECT_EQ(log->focus_requests, 0);
}

// The first argument is the program, so a link counts only as the second of exactly two. Unlike
// first_link, this route turns down an https address, so the scheme is checked here. Focus follows
// the link: a launch that routes nothing does not raise the window.
TEST(second_launch, routes_a_lone_link_of_our_scheme_and_nothing_else) {
  struct row {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> evals;
  };
  const std::vector<row> rows = {
      {"a mirel link", {exe, "mirel://cb?code=1#x"}, {replace_script_for("?code=1#x")}},
      {"no arguments", {exe}, {}},
      {"two arguments", {exe, "mirel://cb?code=1#x", "extra"}, {}},
      {"another scheme", {exe, "https://app.mirel.example/?code=1#x"}, {}},
      {"not a URL", {exe, "code=1"}, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto r = make_routed_app();
    second_launch(*r->application, row.args, "/tmp");
    EXPECT_EQ(r->main_log().evals, row.evals);
    EXPECT_EQ(r->main_log().focus_requests, row.evals.empty() ? 0 : 1);
  }
}

TEST(second_launch, its_activation_token_goes_with_the_focus_request_its_link_makes) {
  auto backend = std::make_shared<testing::backend_log>();
  auto seen = std::make_shared<testing::channel_log>();
  toolkit::app_builder b;
  // The fake channel takes the primary role and leaves its handler in the log, which lets the test
  // play later launches by calling that handler.
  b.plugin(std::make_unique<services::single_instance>(
               &second_launch,
               std::make_unique<testing::fake_instance_channel>(
                   services::instance_channel::role::primary, seen),
               "/"))
      .plugin(
          std::make_unique<services::deep_link>(std::make_unique<testing::fake_scheme_registrar>(
                                                    std::make_shared<testing::registrar_log>()),
                                                exe))
      .setup(&setup_step);
  auto config = generated::build_configuration();
  ASSERT_TRUE(config.ok());
  auto built = b.build(std::move(config.value()), testing::fake_platform(backend));
  ASSERT_TRUE(built.ok()) << built.err().message;
  EXPECT_EQ((*built)->run(), 0);
  ASSERT_EQ(backend->windows.size(), 1u);
  // The handler is called next, so the test must end here if the service never installed one.
  ASSERT_TRUE(seen->handler);
  seen->handler({exe, "mirel://cb?code=1"}, "/", "token-1");
  // A launch without a link asks for no focus; its token goes nowhere, not to a later request.
  seen->handler({exe}, "/", "token-2");
  seen->handler({exe, "mirel://cb?code=3"}, "/", "");
  backend->windows[0].hooks.on_closed(*(*built)->get_window("main"));
  // Three launches give two entries, as the second asks for no focus. Had token-2 been kept, it
  // would appear in the third launch's place.
  EXPECT_EQ(backend->windows[0].log->focus_tokens, (std::vector<std::string>{"token-1", ""}));
}

TEST(second_launch, a_link_handed_over_as_the_name_is_claimed_is_applied_once_up) {
  // The second launch reaches the primary the moment it owns the name: before the deep-link
  // service has initialized, before any window or listener exists.
  auto backend = std::make_shared<testing::backend_log>();
  auto seen = std::make_shared<testing::channel_log>();
  // The fake hands this launch over during the claim itself, so the link has to be held until the
  // listener is subscribed.
  seen->launches_at_claim = {{{exe, "mirel://cb?code=early#x"}, "/tmp"}};
  toolkit::app_builder b;
  // Single instance is added ahead of the deep-link service, which is what puts the claim before
  // that service's start.
  b.plugin(std::make_unique<services::single_instance>(
               &second_launch,
               std::make_unique<testing::fake_instance_channel>(
                   services::instance_channel::role::primary, seen),
               "/"))
      .plugin(
          std::make_unique<services::deep_link>(std::make_unique<testing::fake_scheme_registrar>(
                                                    std::make_shared<testing::registrar_log>()),
                                                exe))
      .setup(&setup_step);
  auto config = generated::build_configuration();
  ASSERT_TRUE(config.ok());
  // The first launch's own link stays unapplied, as ever.
  auto built = b.build(std::move(config.value()),
                       testing::fake_platform(backend, {exe, "mirel://cb?code=own"}));
  ASSERT_TRUE(built.ok()) << built.err().message;
  EXPECT_EQ((*built)->run(), 0);
  ASSERT_EQ(backend->windows.size(), 1u);
  // One script only: the early link is neither lost nor applied twice, and the "own" link from
  // this process's command line is absent.
  EXPECT_EQ(backend->windows[0].log->evals,
            std::vector<std::string>{replace_script_for("?code=early#x")});
  EXPECT_EQ(backend->windows[0].log->focus_requests, 1);
}

// Contrast with second_launch: the same kind of link on the first command line changes nothing.
// The window opens at the plain root, with no query or fragment carried over.
TEST(first_launch, a_link_on_the_command_line_is_not_routed) {
  auto r = make_routed_app({exe, "mirel://auth/callback?code=first#frag"});
  ASSERT_EQ(r->backend->windows.size(), 1u);
  EXPECT_EQ(r->backend->windows[0].address, std::string(generated::app_origin) + "/");
  EXPECT_TRUE(r->main_log().evals.empty());
  EXPECT_EQ(r->main_log().focus_requests, 0);
}

}  // namespace
}  // namespace mirel::shell
