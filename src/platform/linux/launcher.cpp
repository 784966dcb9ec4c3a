// The process entry on Linux. A second launch is the common short-lived case (a link, a second
// click on the icon): it asks the bus whether the application runs and, if so, hands its command
// line over with GLib and GIO alone, so it pays for no loader work, constructors or heap of the
// shell (ICU, RE2, the C++ runtime, the configuration record). Only a first launch loads the shell
// module, from the one absolute path built into this executable (MIREL_SHELL_MODULE_PATH), never
// from beside the executable or the working directory, and only when no one else could have
// written it. Built without exceptions or the C++ runtime: this file may use GLib/GIO alone.
#include <gio/gio.h>
#include <unistd.h>

#include <cstdio>

#include "common/exit_status.hpp"
#include "platform/glib/handle.hpp"
#include "platform/linux/cache_folder.hpp"
#include "platform/linux/handover.hpp"
#include "platform/linux/module_trust_core.hpp"
#include "platform/linux/shell_entry.hpp"
#include "services/single_instance/not_delivered.hpp"

#if !defined(MIREL_SHELL_MODULE_PATH) || !defined(MIREL_APP_IDENTIFIER)
#error "MIREL_SHELL_MODULE_PATH and MIREL_APP_IDENTIFIER are set by the build"
#endif

namespace {

using mirel::glib::adopt_ref;
using mirel::glib::gchar_ptr;
using mirel::glib::gerror_out;
using mirel::glib::gvariant_ptr;

constexpr int not_handed_over = -1;

// Whether some process owns the application's name on the session bus. Any failure (no bus)
// counts as no: the full start then claims the name itself and reports what is wrong.
bool instance_running(GDBusConnection* bus) {
  gerror_out e;
  const gvariant_ptr reply(g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", MIREL_APP_IDENTIFIER), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1,
      nullptr, &e));
  if (!reply) return false;
  gboolean owned = FALSE;
  g_variant_get(reply.get(), "(b)", &owned);
  return owned;
}

// 0 when the running instance took the command line; fatal_exit_status, said on one line, when it
// owns the name but does not answer; else not_handed_over.
int hand_over(int argc, char** argv) {
  gerror_out e;
  const auto bus = adopt_ref(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &e));
  if (!bus || !instance_running(bus.get())) return not_handed_over;
  // A launcher never asks for the name, so it cannot become a second primary by accident; if the
  // running instance ends in between, the call fails and the full start follows (which claims the
  // name or hands over itself).
  const auto app = adopt_ref(g_application_new(
      MIREL_APP_IDENTIFIER,
      GApplicationFlags(G_APPLICATION_IS_LAUNCHER | G_APPLICATION_HANDLES_COMMAND_LINE)));
  using mirel::linux_sys::hand_over_outcome;
  switch (mirel::linux_sys::hand_over_command_line(app.get(), argc, argv)) {
    case hand_over_outcome::taken:
      return 0;
    case hand_over_outcome::no_answer:
      // A full start would only ask the same stuck instance again.
      std::fprintf(stderr, "%s (the running instance does not answer)\n",
                   mirel::services::not_delivered_line);
      return mirel::fatal_exit_status;
    case hand_over_outcome::not_taken:
      break;
  }
  return not_handed_over;
}

int run_shell_module(int argc, char** argv, const char* user_cache) {
  static_assert(MIREL_SHELL_MODULE_PATH[0] == '/', "the shell module path must be absolute");
  // Code that someone else could have written would run as this user: refuse it, and load the
  // very file that was judged.
  gchar_ptr problem;
  auto module =
      mirel::linux_sys::load_trusted_module(MIREL_SHELL_MODULE_PATH, ::geteuid(), problem);
  if (!module) {
    std::fprintf(stderr, "refusing to load the shell module: %s\n", problem.get());
    return mirel::fatal_exit_status;
  }
  // The shell's code lives in the module for the rest of the process.
  module.keep();
  void* symbol = module.symbol(MIREL_SHELL_ENTRY);
  if (!symbol) {
    std::fprintf(stderr, "the shell module %s has no entry point\n", MIREL_SHELL_MODULE_PATH);
    return mirel::fatal_exit_status;
  }
  return reinterpret_cast<mirel::linux_sys::shell_entry>(symbol)(argc, argv, user_cache);
}

}  // namespace

int main(int argc, char** argv) {
  // First, while this is the only thread and before anything has asked GLib for the cache folder.
  const gchar_ptr user_cache = mirel::linux_sys::separate_sandbox_cache(MIREL_APP_IDENTIFIER);
  if (const int status = hand_over(argc, argv); status != not_handed_over) return status;
  return run_shell_module(argc, argv, user_cache.get());
}
