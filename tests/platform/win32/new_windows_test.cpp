// Requests for a new window, routed through the assembled shell: the sign-in guard, then the page
// permissions as for a link meant for another window.
#include "platform/win32/webview2_new_windows.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fakes/fake_instance_channel.hpp"
#include "fakes/fake_notifier.hpp"
#include "fakes/fake_platform.hpp"
#include "fakes/fake_scheme_registrar.hpp"
#include "fakes/fake_url_opener.hpp"
#include "generated/configuration.hpp"
#include "generated/shell_constants.hpp"
#include "lib/shell.hpp"

namespace mirel::win32 {
namespace {

using frame = toolkit::navigation_frame;
using gesture = toolkit::user_gesture;

// Stands for the app's own document in the rows below, both as the top-level page and as the frame
// that asks.
const std::string page = std::string(generated::app_origin) + "/reports/";
const std::string sign_in =
    "https://login." + std::string(generated::idp_host_suffix) + "/auth/v1/authorize?state=s";
const std::string landing = "https://other.example/landing";
// The fixed start of the refusal line; rows append the requested address and a newline, so the
// whole of stderr can be compared.
const std::string refused_by_acl =
    "mirel: new window refused (Command plugin:opener|open_url not allowed by ACL): ";

// The shell as assembled, over fakes, with its main window made: what the backend is handed for
// it is what WebView2's events are routed through.
struct assembled_shell {
  // The logs are shared with the fakes, which move into the application, so tests can still read
  // them here. The application is declared last and destroyed first, while the server its notifier
  // uses still exists.
  std::shared_ptr<testing::opener_log> opened = std::make_shared<testing::opener_log>();
  std::shared_ptr<testing::backend_log> backend = std::make_shared<testing::backend_log>();
  testing::fake_notification_server server;
  std::unique_ptr<toolkit::app> application;

  assembled_shell() {
    platform::bundle parts;
    // As primary the shell goes on to make its window; in another role it would be a later launch
    // with a primary to hand over to.
    parts.instance_channel = std::make_unique<testing::fake_instance_channel>(
        services::instance_channel::role::primary, std::make_shared<testing::channel_log>());
    parts.url_opener = std::make_unique<testing::fake_url_opener>(opened);
    parts.scheme_registrar = std::make_unique<testing::fake_scheme_registrar>(
        std::make_shared<testing::registrar_log>());
    parts.notifier = std::make_unique<testing::fake_notifier>(server);
    parts.executable = "C:\\mirel\\mirel.exe";
    auto config = generated::build_configuration();
    // EXPECT rather than ASSERT, because ASSERT returns from the function and does not compile in
    // a constructor.
    EXPECT_TRUE(config.ok());
    auto built = shell::assemble(parts).build(std::move(config.value()),
                                              testing::fake_platform(backend, {"mirel.exe"}));
    EXPECT_TRUE(built.ok());
    application = std::move(built.value());
    // With the fake platform run() comes back at once, leaving the window and its hooks recorded
    // in `backend`. route() needs both, so it can be called only after this.
    EXPECT_EQ(application->run(), 0);
  }

  // Routes one request; returns what it wrote to stderr.
  std::string route(const new_window_request& request) {
    ::testing::internal::CaptureStderr();
    // Uses the hooks the shell itself gave its first window, so the request passes the real
    // sign-in guard and permission check. at(0) throws if no window was made.
    route_new_window(*application->get_window("main"), backend->windows.at(0).hooks, request);
    return ::testing::internal::GetCapturedStderr();
  }
};

// What the navigation hooks are told of the frame that asked.
TEST(new_windows, tell_the_asking_frame_by_its_address) {
  struct row {
    const char* name;
    new_window_request request;
    frame told;
  };
  // Each request gives the address wanted, the top-level page, the asking frame's address if the
  // runtime names one, and the gesture. Equal page and frame addresses mean top level, a different
  // one a subframe, and none unknown.
  const std::vector<row> rows = {
      {"the top-level document's own address",
       {landing, page, page, gesture::yes},
       frame::top_level},
      {"another origin's frame",
       {landing, page, "https://ads.example/frame", gesture::yes},
       frame::subframe},
      {"a blank frame", {landing, page, "about:blank", gesture::no}, frame::subframe},
      {"a runtime that names no frame", {landing, page, std::nullopt, gesture::no}, frame::unknown},
  };
  // One shell is enough for all rows, since only its window is used and the hooks are made anew in
  // each.
  assembled_shell shell;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<frame> told;
    toolkit::webview_hooks hooks;
    hooks.on_navigation = [&](toolkit::window&, std::string_view target, frame f,
                              toolkit::attribution) {
      EXPECT_EQ(target, landing);
      told.push_back(f);
      return false;  // refused there: nothing goes further
    };
    route_new_window(*shell.application->get_window("main"), hooks, r.request);
    // Comparing whole vectors also fails if the hook was not called or was called twice.
    EXPECT_EQ(told, std::vector<frame>{r.told});
  }
}

TEST(new_windows, open_only_what_a_link_for_another_window_may_open) {
  struct row {
    const char* name;
    new_window_request request;
    // The addresses that reach the URL opener, in order; empty when the request must open nothing.
    std::vector<std::string> opened;
    // Everything written to stderr for the request. An empty string is a check as well: those rows
    // must pass or be refused without a message.
    std::string stderr_text;
  };
  // The sign-in address goes to the browser for the app page or an unnamed frame, but not for a
  // named subframe. Other addresses are refused with a line that tells the reason: the permission
  // list, or a frame that is not the top-level document.
  const std::vector<row> rows = {
      {"the app page opens another origin's page: refused as the link click's request is",
       {landing, page, page, gesture::yes},
       {},
       refused_by_acl + landing + "\n"},
      {"the same, by script with no gesture",
       {landing, page, page, gesture::no},
       {},
       refused_by_acl + landing + "\n"},
      {"the app page opens one of its own addresses: the same",
       {page + "print", page, page, gesture::yes},
       {},
       refused_by_acl + page + "print\n"},
      {"the app page opens the sign-in: the default browser, never the shell",
       {sign_in, page, page, gesture::yes},
       {sign_in},
       ""},
      {"a frame opens the sign-in: nothing",
       {sign_in, page, "https://ads.example/frame", gesture::yes},
       {},
       ""},
      {"a frame opens another page: nothing",
       {landing, page, "https://ads.example/frame", gesture::yes},
       {},
       "mirel: new window refused (not the top-level document's): " + landing + "\n"},
      {"a runtime that names no frame: the sign-in still goes to the browser",
       {sign_in, page, std::nullopt, gesture::no},
       {sign_in},
       ""},
      {"a runtime that names no frame: another page is refused",
       {landing, page, std::nullopt, gesture::no},
       {},
       refused_by_acl + landing + "\n"},
      {"the provider's host in another scheme opens nothing anywhere",
       {"ftp://login." + std::string(generated::idp_host_suffix) + "/auth/v1/authorize", page, page,
        gesture::yes},
       {},
       ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // A new shell for each row starts with an empty log of opened addresses, so one row's result
    // cannot appear in the next.
    assembled_shell shell;
    EXPECT_EQ(shell.route(r.request), r.stderr_text);
    EXPECT_EQ(shell.opened->opened, r.opened);
  }
}

}  // namespace
}  // namespace mirel::win32
