// The start routine: assembles the shell from the toolkit and its services, then runs it.
#include <cstdio>
#include <cstdlib>

#include "generated/configuration.hpp"
#include "lib/config_thread.hpp"
#include "lib/shell.hpp"
#include "services/deep_link/deep_link.hpp"
#include "services/notification/notification.hpp"
#include "services/opener/opener.hpp"
#include "services/single_instance/single_instance.hpp"

namespace mirel::shell {

namespace {

constexpr int fatal_status = 101;

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::exit(fatal_status);
}

}  // namespace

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

void run_shell() {
  auto builder = assemble();
  auto config = build_on_config_thread(&generated::build_configuration);
  if (!config) {
    // Thread creation failures already say so; a failed build gets its single line here.
    const auto& m = config.err().message;
    die(m.starts_with("unable to create thread")
            ? m
            : "failed to create the generated configuration: " + m);
  }
  auto application = builder.build(std::move(config.value()), toolkit::default_platform());
  if (!application) die("error while building the application: " + application.err().message);
  std::exit((*application)->run());
}

}  // namespace mirel::shell
