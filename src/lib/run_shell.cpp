// The start routine: assembles the shell from the toolkit and its services, then runs it.
#include "generated/configuration.hpp"
#include "lib/config_thread.hpp"
#include "lib/shell.hpp"

namespace mirel::shell {

int run_shell() {
  auto builder = assemble();
  auto config = build_on_config_thread(&generated::build_configuration);
  if (!config) {
    // A thread that could not start says so itself; a failed build gets its single line here.
    const auto& e = config.err();
    return toolkit::report_fatal(e.kind == error_kind::thread_start
                                     ? e.message
                                     : "failed to create the generated configuration: " +
                                           e.message);
  }
  auto application = builder.build(std::move(config.value()), toolkit::default_platform());
  if (!application)
    return toolkit::report_fatal("error while building the application: " +
                                 application.err().message);
  // A hand-over to the running instance returns 0 at once. Returning, rather than exiting from
  // here, takes the application (windows, webviews, bus connection) down in order before the
  // process ends, while WebKit's and GDBus's threads still run.
  return (*application)->run();
}

}  // namespace mirel::shell
