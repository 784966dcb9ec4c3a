// Opening an address with the desktop's default handler, through GIO.
#include <gio/gio.h>

#include <string>

#include "platform/gtk/glib_handle.hpp"
#include "platform/gtk/linux_parts.hpp"

namespace mirel::services {

namespace {

class gio_url_opener final : public url_opener {
 protected:
  result<void> launch_default_handler(std::string_view href) override {
    const std::string address(href);
    platform::gerror_out e;
    // GIO picks the handler from the user's XDG MIME defaults and passes the address as one
    // argument: no shell ever reads it.
    if (!g_app_info_launch_default_for_uri(address.c_str(), nullptr, &e))
      return make_error(std::string("cannot open the address: ") + e.message());
    return {};
  }
};

}  // namespace

}  // namespace mirel::services

namespace mirel::platform {

std::unique_ptr<services::url_opener> make_gio_url_opener() {
  return std::make_unique<services::gio_url_opener>();
}

}  // namespace mirel::platform
