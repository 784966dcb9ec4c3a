// The start routine: assembles the shell from the toolkit and its services, then runs it.
#include <cstdio>

#include "generated/configuration.hpp"
#include "lib/config_thread.hpp"
#include "lib/shell.hpp"

namespace mirel::shell {

namespace {

constexpr int fatal_status = 101;

int fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  return fatal_status;
}

}  // namespace

int run_shell() {
  auto builder = assemble();
  auto config = build_on_config_thread(&generated::build_configuration);
  if (!config) {
    // Thread creation failures already say so; a failed build gets its single line here.
    const auto& m = config.err().message;
    return fail(m.starts_with("unable to create thread")
                    ? m
                    : "failed to create the generated configuration: " + m);
  }
  auto application = builder.build(std::move(config.value()), toolkit::default_platform());
  if (!application)
    return fail("error while building the application: " + application.err().message);
  // A hand-over to the running instance returns 0 at once. Returning, rather than exiting from
  // here, takes the application (windows, webviews, bus connection) down in order before the
  // process ends, while WebKit's and GDBus's threads still run.
  return (*application)->run();
}

}  // namespace mirel::shell
