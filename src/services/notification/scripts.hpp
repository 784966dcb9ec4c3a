// The notification service's page script, compiled in from js/.
#pragma once

#include <string_view>

namespace mirel::services {

// Replaces the page's standard Notification object with one that notifies through this service.
std::string_view notification_shim_script();

}  // namespace mirel::services
