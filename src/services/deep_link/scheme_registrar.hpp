// Registering a URL scheme with the desktop for the current user.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace mirel::services {

class scheme_registrar {
 public:
  virtual ~scheme_registrar() = default;
  // Makes this executable the current user's handler of `scheme`: opening a link of the scheme
  // starts `executable` with the link as its only argument.
  virtual result<void> register_scheme(std::string_view scheme, const std::string& executable) = 0;
  virtual result<void> unregister_scheme(std::string_view scheme) = 0;
  virtual result<bool> is_registered(std::string_view scheme, const std::string& executable) = 0;
};

}  // namespace mirel::services
