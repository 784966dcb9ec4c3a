// The contract between the launcher and the shell module it loads for a first launch.
#pragma once

// extern "C" int MIREL_SHELL_ENTRY(int argc, char** argv): makes the platform's bundle, runs the
// shell and returns the exit status.
#define MIREL_SHELL_ENTRY "mirel_shell_run"

namespace mirel::gtk {
using shell_entry = int (*)(int argc, char** argv);
}  // namespace mirel::gtk
