// The notification service: desktop notifications for pages, and the page's Notification shim.
#pragma once

#include <memory>

#include "toolkit/plugin.hpp"

namespace mirel::services {

std::unique_ptr<toolkit::plugin> make_notification();

}  // namespace mirel::services
