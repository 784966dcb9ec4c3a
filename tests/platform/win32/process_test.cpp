// What the process knows of itself on Windows, as the platform's bundle hands it to the shell: its
// program file, its working directory, and threads with the stack asked for.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/platform.hpp"
#include "platform/win32/wide.hpp"

namespace mirel::win32 {
namespace {

TEST(win32_process, names_its_own_program_and_working_directory) {
  const auto parts = platform::make_platform(0, nullptr);
  EXPECT_EQ(parts.executable, to_utf8(module_path()));
  EXPECT_TRUE(parts.executable.ends_with(".exe"));
  wchar_t cwd[MAX_PATH] = {};
  ASSERT_NE(::GetCurrentDirectoryW(MAX_PATH, cwd), 0u);
  EXPECT_EQ(parts.working_directory, to_utf8(cwd));
}

TEST(win32_process, runs_a_job_on_another_thread_with_the_stack_asked_for) {
  const auto parts = platform::make_platform(0, nullptr);
  ASSERT_TRUE(parts.run_on_thread);
  const DWORD caller = ::GetCurrentThreadId();
  ULONG_PTR low = 0, high = 0;
  DWORD ran_on = caller;
  auto ran = parts.run_on_thread(8 * 1024 * 1024, "mirel-config", [&] {
    ::GetCurrentThreadStackLimits(&low, &high);
    ran_on = ::GetCurrentThreadId();
  });
  ASSERT_TRUE(ran.ok()) << ran.err().message;
  EXPECT_NE(ran_on, caller);
  EXPECT_EQ(high - low, 8u * 1024 * 1024);
}

}  // namespace
}  // namespace mirel::win32
