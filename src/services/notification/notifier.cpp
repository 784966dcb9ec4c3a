// The permission names the page's notification API uses.
#include "services/notification/notifier.hpp"

namespace mirel::services {

std::string_view permission_name(notification_permission p) {
  switch (p) {
    case notification_permission::granted:
      return "granted";
    case notification_permission::denied:
      return "denied";
    case notification_permission::prompt:
      return "prompt";
  }
  return "denied";
}

}  // namespace mirel::services
