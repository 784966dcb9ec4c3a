// The plugin interface: what a service or the shell hands to the toolkit.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "toolkit/callback.hpp"

namespace mirel {
class url;
}

namespace mirel::toolkit {

class app;
class window;
struct grant;

// Which frame of a webview a navigation is for, as far as the webview can tell.
enum class navigation_frame {
  top_level,  // the document of the window itself
  subframe,   // a frame nested in it
  unknown,    // the webview does not say
};

// Whether the user's own action (a click, a key press) started a navigation, as far as the
// webview tells.
enum class user_gesture {
  yes,
  no,
  unknown,  // the webview does not say
};

// What led to a navigation, as the backend attributes it (user_input.hpp has the rule).
struct attribution {
  user_gesture gesture = user_gesture::unknown;
  // Which real input event of the window (a button or key press the toolkit delivered) the
  // navigation follows, counted per window from 1; 0 when none did or the backend cannot tell.
  // The navigations one press leads to, however many, are one action.
  std::uint64_t input = 0;
  // The webview itself says a gesture started it: the press's own navigation, not one that merely
  // came within its span (a frame's timer, say), which must not take that press's one launch.
  bool vouched = false;

  attribution() = default;
  // Implicit: a webview's bare gesture flag is an attribution without an input event.
  attribution(user_gesture g, std::uint64_t press = 0, bool webview_vouches = false)  // NOLINT
      : gesture(g), input(press), vouched(webview_vouches) {}
  bool by_user() const noexcept { return gesture == user_gesture::yes; }
};

struct init_script {
  std::string source;
  // Every script of the shell carries it (the plain setter sets it): a webview that can keep a
  // script out of nested frames does, so a framed page never finds the shell's globals. WebView2
  // puts a document script in every frame, so the Windows layer ignores the mark; it is kept for
  // the webviews that honour it.
  bool top_level_only = true;
};

// Completes one page request exactly once. Dropping it unanswered rejects the request, so a page
// never waits for an answer that will not come.
class responder {
 public:
  using sink = unique_callback<void(result<nlohmann::json>)>;
  explicit responder(sink s) : m_sink(std::move(s)) {}
  responder(responder&&) noexcept = default;
  responder& operator=(responder&&) = delete;
  responder(const responder&) = delete;
  ~responder() {
    if (m_sink) m_sink(make_error("request dropped without an answer"));
  }
  void resolve(nlohmann::json value) { finish(std::move(value)); }
  void reject(std::string message) { finish(make_error(std::move(message))); }
  void finish(result<nlohmann::json> r) {
    if (!m_sink) return;
    auto s = std::move(m_sink);
    m_sink = nullptr;
    s(std::move(r));
  }

 private:
  sink m_sink;
};

// One page request as it reaches a service: judged already.
struct command_call {
  app& application;
  window& source;              // the window whose page sent it
  std::string_view operation;  // "notify" of "plugin:notification|notify"
  const nlohmann::json& args;  // the argument record
  // The grants that allowed it. No service of the shell reads them: they travel with every
  // request so that a service whose grants carry a scope holds the call to that scope without
  // judging the request again.
  std::vector<const grant*> grants;
};

class plugin {
 public:
  virtual ~plugin() = default;
  virtual std::string_view name() const = 0;

  // Called once, in registration order, while the application is built. `settings` is the
  // plugin's section of the plugin settings, or null when it has none. A failure is fatal.
  virtual result<void> initialize(app& /*application*/, const nlohmann::json* /*settings*/) {
    return {};
  }

  // Called once on the main thread when the application is up: its windows exist and the setup
  // hook has run.
  virtual void on_ready(app& /*application*/) {}

  // Page scripts, injected into every document before its own scripts.
  virtual std::vector<init_script> init_scripts() const { return {}; }

  // Consulted for every navigation of a webview that the navigation rule (navigation_rule.hpp)
  // leaves to the hooks, subframes included, on the main thread: false cancels it. `frame` says
  // whose navigation it is and `by` whether the user's action led to it, where the backend can
  // tell; a nested frame's is never the user's.
  virtual bool on_navigation(app& /*application*/, window& /*w*/, const url& /*target*/,
                             navigation_frame /*frame*/, attribution /*by*/) {
    return true;
  }

  // Handles "plugin:<name>|<operation>"; return false when the operation does not exist.
  virtual bool handle_command(command_call& /*call*/, responder& /*reply*/) { return false; }
};

// A plugin assembled from parts, for plugins that are only a name, a script and a hook.
class plugin_builder {
 public:
  using navigation_hook =
      std::function<bool(app&, window&, const url&, navigation_frame, attribution)>;
  explicit plugin_builder(std::string name) : m_name(std::move(name)) {}
  // The plain setter: the script runs in top-level documents only.
  plugin_builder& js_init_script(std::string source) {
    m_scripts.push_back({std::move(source), true});
    return *this;
  }
  plugin_builder& on_navigation(navigation_hook hook) {
    m_navigation = std::move(hook);
    return *this;
  }
  std::unique_ptr<plugin> build();

 private:
  std::string m_name;
  std::vector<init_script> m_scripts;
  navigation_hook m_navigation;
};

}  // namespace mirel::toolkit
