// What the process knows of itself on Linux: its program file, its working directory, and threads
// with a stack of a given size and a name.
#include <pthread.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/linux/linux_parts.hpp"

namespace mirel::linux_sys {
namespace {

TEST(linux_process, names_its_own_program_and_working_directory) {
  EXPECT_EQ(own_executable(), std::filesystem::canonical("/proc/self/exe").string());
  EXPECT_EQ(current_directory(), std::filesystem::current_path().string());
}

TEST(linux_process, runs_a_job_on_a_named_thread_with_the_stack_asked_for) {
  const pthread_t caller = pthread_self();
  std::size_t stack = 0;
  std::string name;
  bool elsewhere = false;
  auto ran = run_on_thread(8 * 1024 * 1024, "mirel-config", [&] {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    char buffer[32] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    name = buffer;
    elsewhere = !pthread_equal(pthread_self(), caller);
  });
  ASSERT_TRUE(ran.ok()) << ran.err().message;
  EXPECT_EQ(stack, 8u * 1024 * 1024);
  EXPECT_EQ(name, "mirel-config");
  EXPECT_TRUE(elsewhere);
}

TEST(linux_process, a_thread_that_cannot_start_is_an_error_and_runs_nothing) {
  bool ran = false;
  // Smaller than PTHREAD_STACK_MIN: refused before any thread exists.
  auto started = run_on_thread(1, "tiny", [&] { ran = true; });
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.err().kind, error_kind::thread_start);
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace mirel::linux_sys
