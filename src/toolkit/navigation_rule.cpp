// The navigation rule every backend follows.
#include "toolkit/navigation_rule.hpp"

#include <string_view>

#include "url/url.hpp"

namespace mirel::toolkit {

bool frame_may_load(const url& target) {
  const std::string_view scheme = target.scheme();
  return scheme == "https" || scheme == "http" || scheme == "about" || scheme == "data" ||
         scheme == "blob";
}

navigation_ruling rule_navigation(navigation_frame frame, const url* target) {
  if (frame == navigation_frame::top_level)
    return target ? navigation_ruling::ask_hooks : navigation_ruling::proceed;
  if (!target || !frame_may_load(*target)) return navigation_ruling::cancel;
  return navigation_ruling::ask_hooks;
}

}  // namespace mirel::toolkit
