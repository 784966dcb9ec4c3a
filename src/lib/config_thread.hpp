// Building the configuration record on a thread of its own, with a stack of a fixed size.
#pragma once

#include <cstddef>

#include "common/result.hpp"
#include "platform/platform.hpp"
#include "toolkit/config.hpp"

namespace mirel::shell {

inline constexpr std::size_t config_thread_stack = 8 * 1024 * 1024;
inline constexpr const char* config_thread_name = "mirel-config";

// Runs `build` through `run` on a new thread named config_thread_name with a config_thread_stack
// stack and waits for it. When the thread cannot be created, the error (kind thread_start) says so.
result<toolkit::configuration> build_on_config_thread(result<toolkit::configuration> (*build)(),
                                                      const platform::thread_runner& run);

}  // namespace mirel::shell
