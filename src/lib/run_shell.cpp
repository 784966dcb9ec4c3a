// The start routine: assembles the shell from the toolkit, its services and the platform's parts,
// then runs it.
#include "generated/configuration.hpp"
#include "lib/config_thread.hpp"
#include "lib/shell.hpp"

namespace mirel::shell {

int run_shell(platform::bundle platform) {
  auto builder = assemble(platform);
  auto config = build_on_config_thread(&generated::build_configuration, platform.run_on_thread);
  if (!config) {
    // A thread that could not start says so itself; a failed build gets its single line here.
    const auto& e = config.err();
    return toolkit::report_fatal(e.kind == error_kind::thread_start
                                     ? e.message
                                     : "failed to create the generated configuration: " +
                                           e.message);
  }
  // The page's storage: a folder of this application's own in each of the user's folders.
  const auto& id = config->identity.identifier;
  toolkit::platform_parts parts{std::move(platform.loop),
                                std::move(platform.load_window_backend),
                                {platform.data_home / id, platform.cache_home / id},
                                std::move(platform.args)};
  auto application = builder.build(std::move(config.value()), std::move(parts));
  if (!application) {
    const auto& e = application.err();
    return toolkit::report_fatal(e.kind == error_kind::not_handed_over
                                     ? e.message
                                     : "error while building the application: " + e.message);
  }
  // A hand-over to the running instance returns 0 at once. Returning, rather than exiting from
  // here, takes the application (windows, webviews, bus connection) down in order before the
  // process ends, while WebKit's and GDBus's threads still run.
  return (*application)->run();
}

}  // namespace mirel::shell
