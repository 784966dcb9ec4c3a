// Building the configuration record on a thread of its own, with a stack of a fixed size.
#pragma once

#include <cstddef>

#include "common/result.hpp"
#include "toolkit/config.hpp"

namespace mirel::shell {

inline constexpr std::size_t config_thread_stack = 8 * 1024 * 1024;
inline constexpr const char* config_thread_name = "mirel-config";

// Runs `build` on a new thread named config_thread_name with a config_thread_stack stack and waits
// for it. The error says so when the thread cannot be created.
result<toolkit::configuration> build_on_config_thread(result<toolkit::configuration> (*build)());

}  // namespace mirel::shell
