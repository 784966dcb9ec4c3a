// Opening an address with the desktop's default handler.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "url/url.hpp"

namespace mirel::services {

class url_opener {
 public:
  virtual ~url_opener() = default;
  // Main thread only. The address goes to the platform as one argument, never through a command
  // line that a shell would read. Only web, mail and telephone addresses are opened: any other
  // scheme would start whatever program the desktop has for it (a file manager for file:, a
  // custom handler for anything else), which no page should be able to ask for.
  result<void> open(const url& target) {
    if (!is_openable_scheme(target.scheme()))
      return make_error("refusing to open an address of scheme " + std::string(target.scheme()));
    return launch_default_handler(target.href());
  }

  static bool is_openable_scheme(std::string_view scheme) noexcept {
    return scheme == "https" || scheme == "http" || scheme == "mailto" || scheme == "tel";
  }

 protected:
  // Backend work only: hand the address to the desktop's default handler for its scheme.
  virtual result<void> launch_default_handler(std::string_view href) = 0;
};

}  // namespace mirel::services
