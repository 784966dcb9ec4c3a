// The start routine: assembles the shell from the toolkit and its services, then runs it.
#include <pthread.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "generated/configuration.hpp"
#include "lib/shell.hpp"
#include "services/deep_link/deep_link.hpp"
#include "services/notification/notification.hpp"
#include "services/opener/opener.hpp"
#include "services/single_instance/single_instance.hpp"

namespace mirel::shell {

namespace {

constexpr std::size_t config_thread_stack = 8 * 1024 * 1024;
constexpr int fatal_status = 101;

[[noreturn]] void die(const char* message, const std::string& detail = {}) {
  if (detail.empty()) std::fprintf(stderr, "%s\n", message);
  else std::fprintf(stderr, "%s: %s\n", message, detail.c_str());
  std::exit(fatal_status);
}

struct config_job {
  std::optional<result<toolkit::configuration>> outcome;
};

// Builds the configuration record on a thread of its own with an 8 MiB stack, and waits for it.
toolkit::configuration build_configuration_on_thread() {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, config_thread_stack);
  config_job job;
  pthread_t thread;
  const int rc = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        pthread_setname_np(pthread_self(), "mirel-config");
        static_cast<config_job*>(p)->outcome.emplace(generated::build_configuration());
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) die("unable to create thread with 8MiB stack", std::strerror(rc));
  pthread_join(thread, nullptr);
  if (!job.outcome || !*job.outcome)
    die("failed to create the generated configuration",
        job.outcome ? job.outcome->err().message : std::string());
  return std::move(job.outcome->value());
}

}  // namespace

void run_shell() {
  toolkit::app_builder builder;
  builder.plugin(services::make_single_instance(&second_launch))
      .plugin(services::make_opener(true))
      .plugin(services::make_deep_link())
      .plugin(services::make_notification())
      .plugin(make_oauth_bridge())
      .setup(&setup_step);
  auto config = build_configuration_on_thread();
  auto application = builder.build(std::move(config), toolkit::default_platform());
  if (!application) die("error while building the application", application.err().message);
  std::exit((*application)->run());
}

}  // namespace mirel::shell
