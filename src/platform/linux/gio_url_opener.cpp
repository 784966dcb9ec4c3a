// Opening an address with the desktop's default handler, through GIO.
#include <gio/gio.h>

#include <string>
#include <utility>

#include "platform/glib/handle.hpp"
#include "platform/linux/linux_parts.hpp"

namespace mirel::linux_sys {

using services::url_opener;

namespace {

class gio_url_opener final : public url_opener {
 public:
  explicit gio_url_opener(std::string user_cache) : m_user_cache(std::move(user_cache)) {}

 protected:
  result<void> launch_default_handler(std::string_view href) override {
    const std::string address(href);
    // A browser started from here keeps its caches where the user's programs keep theirs, not in
    // the folder this process's libraries were given.
    const auto context = glib::adopt_ref(g_app_launch_context_new());
    g_app_launch_context_setenv(context.get(), "XDG_CACHE_HOME", m_user_cache.c_str());
    glib::gerror_out e;
    // GIO picks the handler from the user's XDG MIME defaults and passes the address as one
    // argument: no shell ever reads it.
    if (!g_app_info_launch_default_for_uri(address.c_str(), context.get(), &e))
      return make_error(std::string("cannot open the address: ") + e.message());
    return {};
  }

 private:
  std::string m_user_cache;
};

}  // namespace

std::unique_ptr<services::url_opener> make_gio_url_opener(std::string user_cache) {
  return std::make_unique<gio_url_opener>(std::move(user_cache));
}

}  // namespace mirel::linux_sys
