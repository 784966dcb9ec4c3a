// The contract between the launcher and the shell module it loads for a first launch.
#pragma once

// extern "C" int MIREL_SHELL_ENTRY(int argc, char** argv, const char* user_cache): makes the
// platform's bundle, runs the shell and returns the exit status. `user_cache` is the user's cache
// folder: the launcher has pointed GLib's answer for it at the sandbox's folder (cache_folder.hpp).
#define MIREL_SHELL_ENTRY "mirel_shell_run"

namespace mirel::linux_sys {
using shell_entry = int (*)(int argc, char** argv, const char* user_cache);
}  // namespace mirel::linux_sys
