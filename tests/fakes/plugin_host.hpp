// One plugin inside an application built from the shell's configuration over the fake platform:
// the plugin is initialized as the application initializes it, and its operations are called
// through its own entry, as the router calls them for a page of the main window.
#pragma once

#include <memory>
#include <stdexcept>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "fakes/fake_platform.hpp"
#include "generated/configuration.hpp"
#include "toolkit/app.hpp"
#include "toolkit/plugin.hpp"

namespace mirel::testing {

template <class Plugin>
class plugin_host {
 public:
  explicit plugin_host(std::unique_ptr<Plugin> plugin) : m_plugin(plugin.get()) {
    auto config = generated::build_configuration();
    if (!config) throw std::runtime_error(config.err().message);
    toolkit::app_builder b;
    b.plugin(std::move(plugin));
    auto built = b.build(std::move(config.value()), fake_platform(m_backend));
    if (!built) throw std::runtime_error(built.err().message);
    m_app = std::move(built.value());
    m_app->run();  // the fake loop returns once the windows are made
    m_window = m_app->get_window("main");
    if (!m_window) throw std::runtime_error("no main window");
  }

  // The operation as the router hands it over; false when the plugin has no such operation.
  bool handle(std::string_view operation, const nlohmann::json& args, toolkit::responder& reply) {
    toolkit::command_call call{*m_app, *m_window, operation, args, {}};
    return m_plugin->handle_command(call, reply);
  }

  Plugin& plugin() { return *m_plugin; }

 private:
  std::shared_ptr<backend_log> m_backend = std::make_shared<backend_log>();
  std::unique_ptr<toolkit::app> m_app;  // owns the plugin
  Plugin* m_plugin;
  toolkit::window* m_window = nullptr;
};

}  // namespace mirel::testing
