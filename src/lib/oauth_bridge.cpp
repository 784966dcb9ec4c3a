// The shell plugin "oauth-bridge": the desktop bridge script and the sign-in navigation guard.
#include "generated/shell_constants.hpp"
#include "lib/shell.hpp"
#include "services/opener/opener.hpp"
#include "url/url.hpp"

namespace mirel::shell {

namespace {

constexpr std::string_view authorize_path = "/auth/v1/authorize";

constexpr int hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr bool is_unreserved(char c) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string path_as_served(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    char c = path[i];
    if (c == '%' && i + 2 < path.size()) {
      const int high = hex_value(path[i + 1]);
      const int low = hex_value(path[i + 2]);
      if (high >= 0 && low >= 0) {
        const char decoded = static_cast<char>(high * 16 + low);
        // Only characters that mean the same encoded or not; %2F and the like stay as they are.
        if (is_unreserved(decoded)) {
          c = decoded;
          i += 2;
        }
      }
    }
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out.push_back(c);
  }
  return out;
}

guard_decision judge_navigation(const url& target, std::string_view idp_host_suffix) {
  if (!target.has_host()) return guard_decision::allow;
  // A plain suffix test, without a label boundary: the provider's hosts are ours to name.
  if (!target.hostname().ends_with(idp_host_suffix)) return guard_decision::allow;
  // Servers decode %61 as "a" and read "//" as "/": compare the path they will serve, so that no
  // other spelling of the endpoint loads inside the window.
  if (!path_as_served(target.pathname()).starts_with(authorize_path)) return guard_decision::allow;
  // Only web addresses go to the browser. Another scheme on the provider's host would have the
  // desktop start whatever program handles that scheme, unasked.
  const auto scheme = target.scheme();
  if (scheme == "https" || scheme == "http") return guard_decision::hand_to_browser;
  return guard_decision::block;
}

bool navigation_guard(toolkit::app& application, toolkit::window&, const url& target,
                      toolkit::navigation_frame frame, toolkit::attribution by) {
  switch (judge_navigation(target, generated::idp_host_suffix)) {
    case guard_decision::allow:
      return true;
    case guard_decision::hand_to_browser:
      // A frame inside the page is no sign-in the user started: keep it from loading the
      // provider's page, and open nothing for it.
      if (frame == toolkit::navigation_frame::subframe) return false;
      if (auto* o = application.find_plugin_as<services::opener>("opener")) {
        // The opener decides how often a launch nobody asked for may happen; the attribution
        // tells it whether the user asked, and with which press. A failure changes nothing: the
        // page stays where it was.
        (void)o->open_url(target, by);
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
