// Opening an address with the desktop's default handler, through GIO.
#include <gio/gio.h>

#include <string>

#include "platform/glib/handle.hpp"
#include "platform/linux/linux_parts.hpp"

namespace mirel::linux_sys {

using services::url_opener;

namespace {

class gio_url_opener final : public url_opener {
 public:
  result<void> launch_default_handler(std::string_view href) override {
    const std::string address(href);
    glib::gerror_out e;
    // GIO picks the handler from the user's XDG MIME defaults and passes the address as one
    // argument: no shell ever reads it. The handler inherits this process's environment, whose
    // cache folder is the user's (cache_folder.hpp).
    if (!g_app_info_launch_default_for_uri(address.c_str(), nullptr, &e))
      return make_error(std::string("cannot open the address: ") + e.message());
    return {};
  }
};

}  // namespace

std::unique_ptr<services::url_opener> make_gio_url_opener() {
  return std::make_unique<gio_url_opener>();
}

}  // namespace mirel::linux_sys
