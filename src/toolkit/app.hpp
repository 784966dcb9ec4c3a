// The application: builder, plugins in registration order, windows by label, events, event loop.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "toolkit/config.hpp"
#include "toolkit/plugin.hpp"
#include "toolkit/window.hpp"
#include "toolkit/window_backend.hpp"

namespace mirel::toolkit {

class app;
using setup_hook = std::function<result<void>(app&)>;
using event_listener = std::function<void(std::string_view payload)>;

// How the application reaches its platform; tests hand in doubles.
struct platform_parts {
  std::unique_ptr<event_loop> loop;
  backend_loader load_backend;
  storage_folders storage;        // handed to load_backend
  std::vector<std::string> args;  // the process's command line, program path first
};

class app {
 public:
  ~app();
  app(const app&) = delete;
  app& operator=(const app&) = delete;

  const configuration& config() const noexcept { return m_config; }
  event_loop& loop() noexcept { return *m_loop; }
  // The process's command line, program path first. For services only.
  const std::vector<std::string>& args() const noexcept { return m_args; }

  plugin* find_plugin(std::string_view name) const;
  template <class T>
  T* find_plugin_as(std::string_view name) const {
    return dynamic_cast<T*>(find_plugin(name));
  }

  // The window with that label (its one webview has the same label), or null.
  window* get_window(std::string_view label) const;

  // Application-level events. Listeners run on the emitting thread, in subscription order.
  using listener_id = std::uint64_t;
  listener_id listen(std::string event, event_listener listener);
  void unlisten(listener_id id);
  void emit(std::string_view event, std::string_view payload);

  // Runs `handle` for a later launch that came with the desktop's activation token `token` (empty:
  // none). The token waits for the one focus request it belongs to, which takes it with
  // take_activation_token; once `handle` returns, nothing can. Main thread.
  void handle_launch(std::string token, const std::function<void()>& handle);
  // The activation token of the launch being handled, handed out once: empty for every later
  // request, and outside a launch. Main thread.
  std::string take_activation_token() noexcept { return std::exchange(m_launch_token, {}); }

  // Runs the event loop on the calling (main) thread. When the loop is ready, creates the
  // windows the configuration marks for creation, calls the setup hook, then each plugin's
  // on_ready. Returns the exit status once the loop ends; a window that cannot be created ends it
  // with status 101.
  int run();
  // Ends the loop with `status`. Called by a plugin while the application is built, it ends
  // start-up instead: no later plugin initializes, no backend loads, and run() returns `status`
  // without running the loop.
  void exit(int status);

 private:
  friend class app_builder;
  app(configuration config, platform_parts parts, setup_hook setup);
  result<void> create_windows();
  void fail_setup(std::string_view message);
  // The hooks of a window created at `own_address`.
  webview_hooks make_hooks(std::string own_address);

  configuration m_config;
  std::unique_ptr<event_loop> m_loop;
  backend_loader m_load_backend;
  storage_folders m_storage;
  std::unique_ptr<window_backend> m_backend;
  std::vector<std::string> m_args;
  setup_hook m_setup;
  std::vector<std::unique_ptr<plugin>> m_plugins;  // registration order, core services last
  std::map<std::string, std::unique_ptr<window>, std::less<>> m_windows;
  struct subscription {
    listener_id id;
    std::string event;
    event_listener listener;
  };
  std::vector<subscription> m_listeners;
  listener_id m_next_listener = 1;
  std::string m_launch_token;  // see handle_launch
  int m_exit_status = 0;
  bool m_exit_requested = false;
};

class app_builder {
 public:
  app_builder() = default;
  app_builder& plugin(std::unique_ptr<toolkit::plugin> p);
  app_builder& setup(setup_hook hook);
  // Names of the registered plugins, in registration order.
  std::vector<std::string_view> plugin_names() const;
  // Adds the core services after the registered plugins and initializes every plugin in
  // registration order. A plugin's failure fails the build.
  result<std::unique_ptr<app>> build(configuration config, platform_parts parts);

 private:
  std::vector<std::unique_ptr<toolkit::plugin>> m_plugins;
  setup_hook m_setup;
};

}  // namespace mirel::toolkit
