// The instance channel over GApplication on the D-Bus session bus.
#include <gio/gio.h>

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "platform/glib/handle.hpp"
#include "platform/linux/gio_command_line.hpp"
#include "platform/linux/handover.hpp"
#include "platform/linux/linux_parts.hpp"

namespace mirel::linux_sys {

using services::instance_channel;

namespace {

using glib::gerror_out;
using glib::gobject_ptr;
using glib::signal_connections;

class gio_instance_channel final : public instance_channel {
 public:
  result<role> claim(std::string_view app_id, const std::vector<std::string>& args,
                     std::string_view cwd, launch_handler on_launch) override {
    const std::string id(app_id);
    if (!g_application_id_is_valid(id.c_str()))
      return make_error("\"" + id + "\" is not a valid application identifier");
    m_handlers.disconnect();
    m_app = glib::adopt_ref(g_application_new(id.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE));
    gerror_out e;
    // Registration owns the bus name atomically, so of two racing launches exactly one becomes
    // primary; the bus releases the name when a process dies, so nothing stale is left.
    if (!g_application_register(m_app.get(), nullptr, &e)) {
      // Only a peer leaves a call unanswered, and registering calls one alone: the running
      // instance, asked for its actions as this launch turned remote. Nothing was handed over.
      if (g_error_matches(e.get(), G_IO_ERROR, G_IO_ERROR_TIMED_OUT))
        return make_error(std::string("the running instance does not answer: ") + e.message(),
                          error_kind::not_handed_over);
      return make_error(std::string("cannot reach the D-Bus session bus: ") + e.message());
    }
    // Without a bus GApplication still registers, as a non-unique application: that would let
    // two instances run side by side, so it is a failure here.
    if (!g_application_get_dbus_connection(m_app.get()))
      return make_error("cannot reach the D-Bus session bus: no connection");
    if (g_application_get_is_remote(m_app.get())) return hand_over(args, cwd);
    m_on_launch = std::move(on_launch);
    m_handlers = signal_connections(m_app.get(), this);
    m_handlers.connect("command-line", &on_command_line);
    return role::primary;
  }

 private:
  result<role> hand_over(const std::vector<std::string>& args, std::string_view cwd) {
    // GApplication sends the working directory of the calling process; make sure it is ours.
    (void)cwd;
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The answer comes once the running instance's command-line handler has returned, which is
    // after it queued the launch for its main loop (on_command_line): 0 means it has it.
    if (hand_over_command_line(m_app.get(), static_cast<int>(args.size()), argv.data()) !=
        hand_over_outcome::taken)
      return make_error("the running instance did not take the command line",
                        error_kind::not_handed_over);
    return role::handed_over;
  }

  static int on_command_line(GApplication*, GApplicationCommandLine* line, gpointer self_ptr) {
    auto* self = static_cast<gio_instance_channel*>(self_ptr);
    // Our own launch never comes through here: the primary does not run g_application_run.
    if (!g_application_command_line_get_is_remote(line)) return 0;
    // Bounded first: a later launch's data must never be what ends this instance.
    auto kept = read_command_line(line);
    if (!kept.dropped.empty()) {
      const auto report = services::describe_dropped(kept.dropped);
      std::fprintf(stderr, "%s\n", report.c_str());
      std::fflush(stderr);
    }
    // The answer goes back when this handler returns and GApplication drops the command line
    // (the CommandLine call's reply is sent as the object goes), so the later launch ends with 0
    // only once its launch is queued here; the launch itself is handled next, ahead of idle work,
    // in the order launches came in.
    self->m_pending.push_back(
        {std::move(kept.args), std::move(kept.cwd), std::move(kept.activation_token)});
    if (!self->m_delivery)
      self->m_delivery.reset(g_idle_add_full(G_PRIORITY_DEFAULT, &deliver_pending, self, nullptr));
    return 0;
  }

  static gboolean deliver_pending(gpointer self_ptr) {
    auto* self = static_cast<gio_instance_channel*>(self_ptr);
    self->m_delivery.release();  // this source ends itself
    auto pending = std::move(self->m_pending);
    self->m_pending.clear();
    for (auto& l : pending)
      if (self->m_on_launch)
        self->m_on_launch(std::move(l.args), std::move(l.cwd), std::move(l.token));
    return G_SOURCE_REMOVE;
  }

  struct launch {
    std::vector<std::string> args;
    std::string cwd;
    std::string token;
  };

  gobject_ptr<GApplication> m_app;
  launch_handler m_on_launch;
  signal_connections m_handlers;
  std::deque<launch> m_pending;
  glib::source_id m_delivery;  // the idle source handing m_pending on, empty when none waits
};

}  // namespace

std::unique_ptr<services::instance_channel> make_gio_instance_channel() {
  return std::make_unique<gio_instance_channel>();
}

}  // namespace mirel::linux_sys
