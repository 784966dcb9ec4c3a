/* Floor for the second-launch benchmark: a bare GApplication that hands its command line to the
 * running one. */
#include <gio/gio.h>

/* The primary keeps running after its own command line; later launches only forward theirs. */
static int on_command_line(GApplication* app, GApplicationCommandLine* command_line,
                           gpointer user_data) {
  gboolean* held = user_data;
  (void)command_line;
  if (!*held) {
    g_application_hold(app);
    *held = TRUE;
  }
  return 0;
}

int main(int argc, char** argv) {
  gboolean held = FALSE;
  GApplication* app = g_application_new("io.quorvane.floor", G_APPLICATION_HANDLES_COMMAND_LINE);
  g_signal_connect(app, "command-line", G_CALLBACK(on_command_line), &held);
  int status = g_application_run(app, argc, argv);
  g_object_unref(app);
  return status;
}
