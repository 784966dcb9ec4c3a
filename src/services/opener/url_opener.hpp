// Opening an address with the desktop's default handler.
#pragma once

#include <memory>
#include <string_view>

#include "common/result.hpp"
#include "url/url.hpp"

namespace mirel::services {

class url_opener {
 public:
  virtual ~url_opener() = default;
  // Main thread only. The address goes to the platform as one argument, never through a command
  // line that a shell would read.
  result<void> open(const url& target) { return launch_default_handler(target.href()); }

 protected:
  // Backend work only: hand the address to the desktop's default handler for its scheme.
  virtual result<void> launch_default_handler(std::string_view href) = 0;
};

std::unique_ptr<url_opener> make_url_opener();  // defined once per backend

}  // namespace mirel::services
