// The hand-over of a later launch's command line. Built without exceptions or the C++ runtime:
// the launcher links it.
#include "platform/linux/handover.hpp"

namespace mirel::linux_sys {

namespace {

// The launching desktop's token travels with the options, which reach the running instance with
// the command line. -1: go on with the hand-over.
int add_activation_token(GApplication*, GVariantDict* options, gpointer) {
  const char* token = g_getenv("XDG_ACTIVATION_TOKEN");
  if (!token || !*token) token = g_getenv("DESKTOP_STARTUP_ID");
  if (token && *token && g_utf8_validate(token, -1, nullptr))
    g_variant_dict_insert(options, activation_token_key, "s", token);
  return -1;
}

}  // namespace

int hand_over_command_line(GApplication* app, int argc, char** argv) {
  // GApplication itself sends the working directory of this process with the command line.
  const gulong handler =
      g_signal_connect(app, "handle-local-options", G_CALLBACK(&add_activation_token), nullptr);
  const int status = g_application_run(app, argc, argv);
  g_signal_handler_disconnect(app, handler);
  return status;
}

}  // namespace mirel::linux_sys
