// The notification service.
#include "services/notification/notification.hpp"

namespace mirel::services {

namespace {

class notification final : public toolkit::plugin {
 public:
  std::string_view name() const override { return "notification"; }
};

}  // namespace

std::unique_ptr<toolkit::plugin> make_notification() { return std::make_unique<notification>(); }

}  // namespace mirel::services
