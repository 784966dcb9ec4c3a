// The configuration record is built through the platform's thread runner, on a named thread with
// an 8 MiB stack; a thread that cannot start and a build that fails each come back as their error.
#include "lib/config_thread.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "generated/configuration.hpp"

namespace mirel {
namespace {

struct runner_log {
  std::size_t stack = 0;
  std::string name;
  bool ran_elsewhere = false;
};

// Runs the job on a std::thread (its stack size cannot be set; the platform tests cover that).
platform::thread_runner recording_runner(runner_log& log) {
  return [&log](std::size_t stack, std::string_view name, const std::function<void()>& job) {
    log.stack = stack;
    log.name = name;
    const auto caller = std::this_thread::get_id();
    std::thread([&] {
      log.ran_elsewhere = std::this_thread::get_id() != caller;
      job();
    }).join();
    return result<void>{};
  };
}

result<toolkit::configuration> failing_build() { return make_error("version does not parse"); }

TEST(config_thread, builds_through_the_runner_on_a_named_8_mib_thread) {
  runner_log log;
  auto c = shell::build_on_config_thread(&generated::build_configuration, recording_runner(log));
  ASSERT_TRUE(c.ok()) << c.err().message;
  EXPECT_EQ(log.stack, 8u * 1024 * 1024);
  EXPECT_EQ(log.name, "mirel-config");
  EXPECT_TRUE(log.ran_elsewhere);
}

TEST(config_thread, a_failed_build_or_thread_comes_back_as_its_error) {
  runner_log log;
  auto failed = shell::build_on_config_thread(&failing_build, recording_runner(log));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.err().message, "version does not parse");
  EXPECT_EQ(failed.err().kind, error_kind::failed);

  const platform::thread_runner refusing = [](std::size_t, std::string_view,
                                              const std::function<void()>&) -> result<void> {
    return make_error("Resource temporarily unavailable", error_kind::thread_start);
  };
  auto unstarted = shell::build_on_config_thread(&generated::build_configuration, refusing);
  ASSERT_FALSE(unstarted.ok());
  EXPECT_EQ(unstarted.err().message,
            "unable to create thread with 8MiB stack: Resource temporarily unavailable");
  EXPECT_EQ(unstarted.err().kind, error_kind::thread_start);
}

}  // namespace
}  // namespace mirel
