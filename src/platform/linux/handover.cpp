// The hand-over of a later launch's command line. Built without exceptions or the C++ runtime:
// the launcher links it.
#include "platform/linux/handover.hpp"

#include "platform/glib/handle.hpp"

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

hand_over_outcome hand_over_command_line(GApplication* app, int argc, char** argv) {
  // Registering as a remote asks the running instance for its actions, on its main thread, with
  // the bus's default timeout: a primary that is stuck answers nothing, and nothing was sent.
  // Registered here rather than inside g_application_run, which would print its own line.
  glib::gerror_out e;
  if (!g_application_get_is_registered(app) && !g_application_register(app, nullptr, &e))
    return g_error_matches(e.get(), G_IO_ERROR, G_IO_ERROR_TIMED_OUT)
               ? hand_over_outcome::no_answer
               : hand_over_outcome::not_taken;
  // GApplication itself sends the working directory of this process with the command line.
  const gulong handler =
      g_signal_connect(app, "handle-local-options", G_CALLBACK(&add_activation_token), nullptr);
  const int status = g_application_run(app, argc, argv);
  g_signal_handler_disconnect(app, handler);
  return status == 0 ? hand_over_outcome::taken : hand_over_outcome::not_taken;
}

}  // namespace mirel::linux_sys
