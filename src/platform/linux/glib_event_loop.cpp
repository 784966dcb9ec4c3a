// The main thread's event loop over GLib's default main context (the one GTK also uses).
#include <glib.h>

#include <functional>
#include <memory>

#include "platform/glib/handle.hpp"
#include "platform/linux/linux_parts.hpp"

namespace mirel::linux_sys {

using toolkit::event_loop;

namespace {

class glib_event_loop final : public event_loop {
 public:
  glib_event_loop() : m_loop(g_main_loop_new(nullptr, FALSE)) {}

  void run(std::function<void()> ready) override {
    dispatch(std::move(ready));
    g_main_loop_run(m_loop.get());
  }

  void quit() override { g_main_loop_quit(m_loop.get()); }

  void dispatch(std::function<void()> task) override {
    // One idle source per task; the destroy notify frees the task whether or not it ran.
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(task)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }

 private:
  glib::main_loop_ptr m_loop;
};

}  // namespace

std::unique_ptr<toolkit::event_loop> make_glib_event_loop() {
  return std::make_unique<glib_event_loop>();
}

}  // namespace mirel::linux_sys
