// The hand-over of a later launch's command line to the running instance, in one place for the
// shell's instance channel and the launcher. GLib/GIO only: the launcher links nothing else.
#pragma once

#include <gio/gio.h>

namespace mirel::linux_sys {

// The options-dictionary key under which a later launch sends its activation token. GLib 2.74's
// GApplication carries no token of its own (GtkApplication does, but the hand-over links GIO only).
inline constexpr char activation_token_key[] = "activation-token";

// Runs `app`, already known to be remote (registered while another process owns the name, or a
// launcher), with the command line: the running instance receives it with the working directory
// and, in the options, the launching desktop's activation token. Returns the running instance's
// answer, 0 when it took the command line.
int hand_over_command_line(GApplication* app, int argc, char** argv);

}  // namespace mirel::linux_sys
