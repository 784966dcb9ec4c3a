// Which files the executable may load code from, for the C++ side of the platform.
#include "platform/gtk/module_trust.hpp"

#include <glib.h>

#include "platform/glib/handle.hpp"
#include "platform/gtk/module_trust_core.hpp"

namespace mirel::gtk {

result<std::string> trusted_module_path(std::string_view path, uid_t user) {
  const std::string requested(path);
  glib::gchar_ptr error;
  const auto resolved = trusted_module_file(requested.c_str(), user, error);
  if (!resolved) return make_error(std::string(error ? error.get() : "refused"));
  return std::string(resolved.get());
}

}  // namespace mirel::gtk
