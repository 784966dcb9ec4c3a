// The shell plugin "oauth-bridge": the desktop bridge script and the sign-in navigation guard.
#include "generated/shell_constants.hpp"
#include "lib/shell.hpp"
#include "services/opener/opener.hpp"
#include "url/url.hpp"

namespace mirel::shell {

namespace {

constexpr std::string_view authorize_path = "/auth/v1/authorize";

}  // namespace

guard_decision judge_navigation(const url& target, std::string_view idp_host_suffix) {
  if (!target.has_host()) return guard_decision::allow;
  // A plain suffix test, without a label boundary: the provider's hosts are ours to name.
  if (!target.hostname().ends_with(idp_host_suffix)) return guard_decision::allow;
  if (!target.pathname().starts_with(authorize_path)) return guard_decision::allow;
  // Only web addresses go to the browser. Another scheme on the provider's host would have the
  // desktop start whatever program handles that scheme, unasked.
  const auto scheme = target.scheme();
  if (scheme == "https" || scheme == "http") return guard_decision::hand_to_browser;
  return guard_decision::block;
}

bool navigation_guard(toolkit::app& application, toolkit::window&, const url& target) {
  switch (judge_navigation(target, generated::idp_host_suffix)) {
    case guard_decision::allow:
      return true;
    case guard_decision::hand_to_browser:
      if (auto* o = application.find_plugin_as<services::opener>("opener")) {
        (void)o->open_url(target);  // a failure changes nothing: the page stays where it was
      }
      return false;
    case guard_decision::block:
      return false;
  }
  return false;
}

std::unique_ptr<toolkit::plugin> make_oauth_bridge() {
  return toolkit::plugin_builder("oauth-bridge")
      .js_init_script(std::string(desktop_bridge_script()))
      .on_navigation(&navigation_guard)
      .build();
}

}  // namespace mirel::shell
