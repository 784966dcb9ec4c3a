// Small rules of the Linux window that need no display.
#include "platform/webkit/desktop_policy.hpp"

#include <algorithm>

namespace mirel::webkit {

std::vector<std::string> spelling_candidates(const std::vector<std::string_view>& language_names) {
  std::vector<std::string> found;
  for (std::string_view name : language_names) {
    name = name.substr(0, name.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX") continue;
    if (std::find(found.begin(), found.end(), name) == found.end()) found.emplace_back(name);
  }
  return found;
}

}  // namespace mirel::webkit
