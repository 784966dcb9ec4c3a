// The process's exit status after a fatal failure, at start-up or later. Header-only and free of
// the C++ runtime, so the launcher, which links GLib alone, shares it with the shell.
#pragma once

namespace mirel {

inline constexpr int fatal_exit_status = 101;

}  // namespace mirel
