// The assembly: the five plugins in their fixed order, each over its part of the platform, and the
// setup hook. Kept apart from the start routine so that tests can build it over test doubles.
#include "lib/shell.hpp"
#include "services/deep_link/deep_link.hpp"
#include "services/notification/notification.hpp"
#include "services/opener/opener.hpp"
#include "services/single_instance/single_instance.hpp"

namespace mirel::shell {

toolkit::app_builder assemble(platform::bundle& platform) {
  toolkit::app_builder builder;
  builder
      .plugin(std::make_unique<services::single_instance>(
          &second_launch, std::move(platform.instance_channel), platform.working_directory))
      .plugin(std::make_unique<services::opener>(true, std::move(platform.url_opener)))
      .plugin(std::make_unique<services::deep_link>(std::move(platform.scheme_registrar),
                                                    platform.executable))
      .plugin(std::make_unique<services::notification>(std::move(platform.notifier)))
      .plugin(make_oauth_bridge())
      .setup(&setup_step);
  return builder;
}

}  // namespace mirel::shell
