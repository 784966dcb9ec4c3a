// The shell: its start routine and the hooks it installs in the toolkit.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "platform/platform.hpp"
#include "toolkit/app.hpp"

namespace mirel::shell {

// Assembles the shell over `platform` and runs it. Returns the process's exit status: 0 after a
// hand-over to the running instance or when the event loop ends, toolkit::fatal_exit_status after a
// fatal failure.
int run_shell(platform::bundle platform);
// The assembly: the five plugins in their fixed order and the setup hook. Moves each service's
// part out of `platform`.
toolkit::app_builder assemble(platform::bundle& platform);

// The desktop bridge script: window.__MIREL_DESKTOP__ and window.__mirelNotify.
std::string_view desktop_bridge_script();

// The "oauth-bridge" plugin: the desktop bridge script and the navigation guard.
std::unique_ptr<toolkit::plugin> make_oauth_bridge();

// What the navigation guard decides for a target.
enum class guard_decision {
  allow,            // let the navigation proceed
  hand_to_browser,  // cancel it and open the address with the default browser
  block,            // cancel it and open it nowhere
};
guard_decision judge_navigation(const url& target, std::string_view idp_host_suffix);
// A serialised path as a server reads it: percent-encoded unreserved characters (letters, digits,
// "-", ".", "_", "~", either hex case) decoded, runs of "/" collapsed to one. Nothing else changes.
std::string path_as_served(std::string_view path);
// The navigation hook: true lets the navigation proceed. Only a top-level navigation (or one whose
// frame the webview cannot name) goes to the browser; a subframe's is cancelled and opened nowhere.
// `by` goes with the address to the opener, which bounds launches no user asked for.
bool navigation_guard(toolkit::app& application, toolkit::window& w, const url& target,
                      toolkit::navigation_frame frame, toolkit::attribution by);

// Deep links.
result<void> setup_step(toolkit::app& application);
void deep_link_listener(toolkit::app& application, std::string_view payload);
void second_launch(toolkit::app& application, std::vector<std::string> args, std::string cwd);

// The in-app address for a link: the app origin, "/", then "?" query and "#" fragment as the link
// has them (absent and empty kept apart).
std::string in_app_address(std::string_view app_origin, const url& link);
// One statement that replaces the page's location with `address`, written as a JSON string.
std::string location_replace_script(std::string_view address);
// The first link of a link-event payload: a JSON array of URL strings. nullopt when the payload is
// not such an array, is empty, or holds an element that is not a URL.
std::optional<url> first_link(std::string_view payload);

}  // namespace mirel::shell
