// The navigation rule every backend follows.
#include "toolkit/navigation_rule.hpp"

#include <string_view>

#include "url/url.hpp"

namespace mirel::toolkit {

// Sorts a navigation by frame and address: rule_navigation picks the branch, and the two stateless
// predicates supply its refusals.
bool frame_may_load(const url& target) {
  const std::string_view scheme = target.scheme();
  return scheme == "https" || scheme == "http" || scheme == "about" || scheme == "data" ||
         scheme == "blob";
}

bool replaces_page_with_file(const url& target, std::string_view own_address) {
  // Compares whole serialised addresses, so own_address must come in the form href() gives.
  return target.scheme() == "file" && target.href() != own_address;
}

navigation_ruling rule_navigation(navigation_frame frame, const url* target,
                                  std::string_view own_address) {
  if (frame == navigation_frame::top_level) {
    // Must come first: the next check dereferences target.
    if (!target) return navigation_ruling::proceed;
    if (replaces_page_with_file(*target, own_address)) return navigation_ruling::cancel;
    return navigation_ruling::ask_hooks;
  }
  // Subframe and unknown both land here, so a mailto: target or a null one is cancelled before
  // hooks hear of it.
  if (!target || !frame_may_load(*target)) return navigation_ruling::cancel;
  return navigation_ruling::ask_hooks;
}

}  // namespace mirel::toolkit
