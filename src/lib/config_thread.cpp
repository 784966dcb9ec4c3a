// Building the configuration record on a thread of its own, with a stack of a fixed size.
#include "lib/config_thread.hpp"

#include <pthread.h>

#include <cstring>
#include <optional>
#include <string>

namespace mirel::shell {

namespace {

struct config_job {
  result<toolkit::configuration> (*build)();
  std::optional<result<toolkit::configuration>> outcome;
};

void* run_job(void* p) {
  pthread_setname_np(pthread_self(), config_thread_name);
  auto* job = static_cast<config_job*>(p);
  job->outcome.emplace(job->build());
  return nullptr;
}

}  // namespace

result<toolkit::configuration> build_on_config_thread(result<toolkit::configuration> (*build)()) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, config_thread_stack);
  config_job job{build, std::nullopt};
  pthread_t thread;
  if (rc == 0) rc = pthread_create(&thread, &attr, &run_job, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0)
    return make_error(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc),
                      error_kind::thread_start);
  pthread_join(thread, nullptr);
  return std::move(*job.outcome);
}

}  // namespace mirel::shell
