// The hand-over of a later launch's command line to the running instance, in one place for the
// shell's instance channel and the launcher. GLib/GIO only: the launcher links nothing else.
#pragma once

#include <gio/gio.h>

namespace mirel::linux_sys {

// The options-dictionary key under which a later launch sends its activation token. GLib 2.74's
// GApplication carries no token of its own (GtkApplication does, but the hand-over links GIO only).
inline constexpr char activation_token_key[] = "activation-token";

// What became of a hand-over.
enum class hand_over_outcome {
  taken,      // the running instance answered 0 once its handler had queued the command line
  not_taken,  // it answered otherwise, or the call failed (it may have ended meanwhile)
  no_answer,  // its name has an owner that did not answer within the bus's call timeout (25 s)
};

// Runs `app`, a launcher or registered while another process owns the name, with the command
// line: the running instance receives it with the working directory and, in the options, the
// launching desktop's activation token.
hand_over_outcome hand_over_command_line(GApplication* app, int argc, char** argv);

}  // namespace mirel::linux_sys
