// The Linux platform's parts, each over GLib/GIO or the process itself; linux_platform.cpp bundles
// them for the shell.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "platform/platform.hpp"
#include "services/opener/url_opener.hpp"
#include "services/single_instance/instance_channel.hpp"
#include "toolkit/window_backend.hpp"

namespace mirel::linux_sys {

// The Linux platform's bundle (make_platform's counterpart): the launcher hands over the user's
// cache folder, having pointed GLib's answer for it at the sandbox's folder (cache_folder.hpp).
platform::bundle make_linux_platform(int argc, char** argv, const char* user_cache);

std::unique_ptr<toolkit::event_loop> make_glib_event_loop();
// One instance per user over the session bus (GApplication's name ownership).
std::unique_ptr<services::instance_channel> make_gio_instance_channel();
std::unique_ptr<services::url_opener> make_gio_url_opener();

// This program's absolute path, as the kernel knows it; empty when it cannot be read.
std::string own_executable();
// The working directory; empty when it cannot be read (removed, or not reachable).
std::string current_directory();
// Runs `job` on a new POSIX thread with a stack of `stack_bytes` named `name`, and waits for it.
result<void> run_on_thread(std::size_t stack_bytes, std::string_view name,
                           const std::function<void()>& job);

}  // namespace mirel::linux_sys
