// The configuration record: every build-time setting the toolkit and its services read.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "toolkit/permissions.hpp"
#include "url/url.hpp"

namespace mirel::toolkit {

struct identity_settings {
  std::string product_name;
  std::string identifier;
};

// One window record: the keys a backend acts on. The full record, every key with its value, is in
// the configuration's `settings`.
// `theme`: unset follows the desktop's light or dark preference.
enum class window_theme { system, light, dark };

struct window_config {
  std::string label = "main";
  bool create = true;
  std::string url = "index.html";
  std::string title;
  double width = 800, height = 600;
  std::optional<double> min_width, min_height, max_width, max_height, x, y;
  bool center = false;
  std::optional<bool> devtools;
  bool resizable = true, closable = true, maximizable = true, minimizable = true;
  bool focus = true, visible = true, decorations = true;
  bool fullscreen = false, maximized = false, always_on_top = false, always_on_bottom = false;
  bool skip_taskbar = false, javascript_disabled = false, content_protected = false;
  bool drag_drop_enabled = true, zoom_hotkeys_enabled = false, general_autofill_enabled = true;
  window_theme theme = window_theme::system;
  std::optional<std::string> user_agent;
};

// Whether a window's developer tools are on: as its record says, and when it leaves `devtools`
// unset, on in debug builds only (a build without NDEBUG).
constexpr bool devtools_enabled(const window_config& window) {
#ifdef NDEBUG
  constexpr bool debug_build = false;
#else
  constexpr bool debug_build = true;
#endif
  return window.devtools.value_or(debug_build);
}

struct app_settings {
  std::vector<window_config> windows;
};

struct build_settings {
  url front_end_url;
};

struct window_icon {
  std::uint32_t width = 0, height = 0;
  std::span<const std::uint8_t> rgba;  // static storage
};

// The typed members are the settings the toolkit and the services act on; every other value the
// record carries (package information, security and packaging settings, the empty asset table,
// ...) is in `settings`, checked by the generator at build time.
struct configuration {
  // The address has no empty form, so a record starts from its build settings.
  explicit configuration(build_settings b) : build(std::move(b)) {}

  identity_settings identity;
  app_settings app;
  build_settings build;
  // Service name → its section of the plugin settings.
  std::map<std::string, nlohmann::json> plugins;
  window_icon default_window_icon;
  permission_authority authority;
  // Every setting of the record as one JSON document (static storage), defaults included.
  std::string_view settings;

  const nlohmann::json* plugin_settings(std::string_view service) const {
    const auto it = plugins.find(std::string(service));
    return it == plugins.end() ? nullptr : &it->second;
  }
};

// The address a window record opens: "index.html" means the front-end address itself; any other
// app-relative path is resolved against it.
result<url> window_address(const window_config& window, const build_settings& build);

}  // namespace mirel::toolkit
