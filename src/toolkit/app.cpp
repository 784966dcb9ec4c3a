// The application: plugin initialization, window creation, events and the event loop.
#include "toolkit/app.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "toolkit/core_services.hpp"
#include "toolkit/navigation_rule.hpp"
#include "toolkit/router.hpp"
#include "toolkit/scripts.hpp"

namespace mirel::toolkit {

// Builds the application and drives its life. build() initializes the plugins and then loads the
// backend, unless a plugin asked to exit; run() starts the loop and, once it is ready, creates the
// windows, calls the setup hook and tells the plugins. The hooks handed to the windows lead back
// here: navigations go to the plugins, page messages to the router, closings to the window map. A
// failure while the loop runs ends in fail_setup, which prints one line and quits with the fatal
// status.
int report_fatal(std::string_view line) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  std::fflush(stderr);
  return fatal_exit_status;
}

app::app(configuration config, platform_parts parts, setup_hook setup)
    : m_config(std::move(config)),
      m_loop(std::move(parts.loop)),
      m_load_backend(std::move(parts.load_backend)),
      m_storage(std::move(parts.storage)),
      m_args(std::move(parts.args)),
      m_setup(std::move(setup)) {}

app::~app() {
  // Windows go before the backend that made them.
  m_windows.clear();
  // The plugins are still alive here, as members go only after this body, so a window hook that
  // fires during teardown can still reach them.
  m_backend.reset();
}

// When two plugins share a name the first registered wins, so a registered plugin hides a core
// service of that name.
plugin* app::find_plugin(std::string_view name) const {
  for (const auto& p : m_plugins)
    if (p->name() == name) return p.get();
  return nullptr;
}

window* app::get_window(std::string_view label) const {
  const auto it = m_windows.find(label);
  return it == m_windows.end() ? nullptr : it->second.get();
}

app::listener_id app::listen(std::string event, event_listener listener) {
  const auto id = m_next_listener++;
  m_listeners.push_back({id, std::move(event), std::move(listener)});
  return id;
}

void app::unlisten(listener_id id) {
  std::erase_if(m_listeners, [id](const subscription& s) { return s.id == id; });
}

void app::handle_launch(std::string token, const std::function<void()>& handle) {
  // A launch handled inside another's handling gives the outer one its token back, if still there.
  auto outer = std::exchange(m_launch_token, std::move(token));
  handle();
  m_launch_token = std::move(outer);
}

void app::emit(std::string_view event, std::string_view payload) {
  // A listener may subscribe or unsubscribe while we deliver: deliver to a snapshot.
  std::vector<event_listener> targets;
  // Copying the callables means a listener removed during delivery still gets this event, and one
  // added waits for the next.
  for (const auto& s : m_listeners)
    if (s.event == event) targets.push_back(s.listener);
  for (const auto& l : targets) l(payload);
}

webview_hooks app::make_hooks(std::string own_address) {
  webview_hooks hooks;
  hooks.scripts.push_back({std::string(page_bridge_script()), true});
  for (const auto& p : m_plugins)
    for (auto& s : p->init_scripts()) {
      // Each plugin script runs in a function of its own, so its locals stay local.
      s.source = "(function () {\n" + s.source + "\n})();";
      hooks.scripts.push_back(std::move(s));
    }
  hooks.app_origin = m_config.build.front_end_url.origin();
  hooks.on_navigation = [this, own_address = std::move(own_address)](
                            window& w, std::string_view target, navigation_frame frame,
                            attribution by) {
    // Whatever led to it, a nested frame's navigation is not the user's: a click inside a frame
    // is a click on whatever page the frame holds.
    if (frame == navigation_frame::subframe) by = attribution(user_gesture::no);
    const auto parsed = url::parse(target);
    switch (rule_navigation(frame, parsed ? &*parsed : nullptr, own_address)) {
      case navigation_ruling::proceed:
        return true;
      case navigation_ruling::cancel:
        return false;
      case navigation_ruling::ask_hooks:
        break;
    }
    for (const auto& p : m_plugins)
      if (!p->on_navigation(*this, w, *parsed, frame, by)) return false;
    return true;
  };
  hooks.on_page_message = [this](window& w, request_sender from, std::string_view page,
                                 std::string_view body, page_answer answer) {
    route_page_request(*this, w, from, page, body, std::move(answer));
  };
  hooks.on_closed = [this](window& w) {
    const std::string label = w.label();
    // Destroying the window object here would pull it from under the backend's signal
    // handler; let the loop finish the callback first.
    m_loop->dispatch([this, label] {
      m_windows.erase(label);
      if (m_windows.empty()) m_loop->quit();
    });
  };
  hooks.on_failed = [this](std::string_view message) { fail_setup(message); };
  return hooks;
}

result<void> app::create_windows() {
  for (const auto& w : m_config.app.windows) {
    if (!w.create) continue;
    auto address = window_address(w, m_config.build);
    if (!address) return address.err();
    auto created = m_backend->create_window(w, address->href(), m_config.default_window_icon,
                                            make_hooks(address->href()));
    if (!created) return created.err();
    m_windows.emplace(w.label, std::move(created.value()));
  }
  return {};
}

int app::run() {
  // Set when a plugin called exit() during build(): no backend was loaded then, so creating
  // windows would use a null pointer.
  if (m_exit_requested) return m_exit_status;
  m_loop->run([this] {
    if (auto created = create_windows(); !created) return fail_setup(created.err().message);
    if (m_setup) {
      if (auto r = m_setup(*this); !r) return fail_setup(r.err().message);
    }
    for (const auto& p : m_plugins) p->on_ready(*this);
  });
  return m_exit_status;
}

void app::fail_setup(std::string_view message) {
  // Quits the loop instead of ending the process, so run() returns and the destructors still run
  // in order.
  exit(report_fatal("Failed to setup app: " + std::string(message)));
}

void app::exit(int status) {
  m_exit_status = status;
  m_exit_requested = true;
  m_loop->quit();
}

app_builder& app_builder::plugin(std::unique_ptr<toolkit::plugin> p) {
  m_plugins.push_back(std::move(p));
  return *this;
}

app_builder& app_builder::setup(setup_hook hook) {
  m_setup = std::move(hook);
  return *this;
}

// The views point into the plugins themselves, so use them before build(), which moves the plugins
// out and leaves this list empty.
std::vector<std::string_view> app_builder::plugin_names() const {
  std::vector<std::string_view> names;
  for (const auto& p : m_plugins) names.push_back(p->name());
  return names;
}

result<std::unique_ptr<app>> app_builder::build(configuration config, platform_parts parts) {
  if (!parts.loop) return make_error("the event loop could not be created");
  std::unique_ptr<app> a(new app(std::move(config), std::move(parts), std::move(m_setup)));
  a->m_plugins = std::move(m_plugins);
  for (auto& core : make_core_services()) a->m_plugins.push_back(std::move(core));
  for (const auto& p : a->m_plugins) {
    if (auto r = p->initialize(*a, a->m_config.plugin_settings(p->name())); !r) {
      // A later launch that reached no running instance says so in its own one line.
      if (r.err().kind == error_kind::not_handed_over) return r.err();
      return make_error("plugin " + std::string(p->name()) +
                        " failed to initialize: " + r.err().message);
    }
    if (a->m_exit_requested) return a;  // start-up ends here, e.g. handed over to another instance
  }
  // Only now, with the single-instance question settled, load the windowing libraries.
  auto backend = a->m_load_backend(a->m_storage);
  if (!backend) return backend.err();
  a->m_backend = std::move(backend.value());
  return a;
}

namespace {

class assembled_plugin final : public plugin {
 public:
  assembled_plugin(std::string name, std::vector<init_script> scripts,
                   plugin_builder::navigation_hook hook)
      : m_name(std::move(name)), m_scripts(std::move(scripts)), m_hook(std::move(hook)) {}
  std::string_view name() const override { return m_name; }
  std::vector<init_script> init_scripts() const override { return m_scripts; }
  bool on_navigation(app& application, window& w, const url& target, navigation_frame frame,
                     attribution by) override {
    return m_hook ? m_hook(application, w, target, frame, by) : true;
  }

 private:
  std::string m_name;
  std::vector<init_script> m_scripts;
  plugin_builder::navigation_hook m_hook;
};

}  // namespace

// Moves the parts out, so a builder is good for one plugin only.
std::unique_ptr<plugin> plugin_builder::build() {
  return std::make_unique<assembled_plugin>(std::move(m_name), std::move(m_scripts),
                                            std::move(m_navigation));
}

}  // namespace mirel::toolkit
