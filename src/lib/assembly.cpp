// The assembly: the five plugins in their fixed order and the setup hook. Kept apart from the start
// routine so that tests can build it without the platform's entry points.
#include "lib/shell.hpp"
#include "services/deep_link/deep_link.hpp"
#include "services/notification/notification.hpp"
#include "services/opener/opener.hpp"
#include "services/single_instance/single_instance.hpp"

namespace mirel::shell {

toolkit::app_builder assemble() {
  toolkit::app_builder builder;
  builder.plugin(services::make_single_instance(&second_launch))
      .plugin(services::make_opener(true))
      .plugin(services::make_deep_link())
      .plugin(services::make_notification())
      .plugin(make_oauth_bridge())
      .setup(&setup_step);
  return builder;
}

}  // namespace mirel::shell
