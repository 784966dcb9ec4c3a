// Reading a later launch from the command line GApplication delivers for it.
#pragma once

#include <gio/gio.h>

#include "services/single_instance/hand_over_bounds.hpp"

namespace mirel::linux_sys {

// The arguments, working directory and activation token of a later launch's CommandLine call on
// the session bus, within the hand-over's bounds: the receiver calls this before anything else
// (GDK, the focus request, the token's use) sees the data. Any program of the user can make that
// call, so every value is read with its type checked; a missing or mistyped one counts as absent.
services::bounded_hand_over read_command_line(GApplicationCommandLine* line);

}  // namespace mirel::linux_sys
