// The configuration record: every build-time setting the toolkit and its services read.
#pragma once

#include <array>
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

struct semantic_version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre_release, build;  // empty when absent
  static std::optional<semantic_version> parse(std::string_view text);
  std::string to_string() const;
};

struct identity_settings {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::optional<std::string> main_binary_name;
  std::optional<std::string> schema;
};

// One window record. Keys the shell leaves at their defaults are carried as the record's defaults;
// only those the toolkit acts on are typed here.
struct window_config {
  std::string label = "main";
  bool create = true;
  std::string url = "index.html";
  std::string title;
  double width = 800, height = 600;
  std::optional<double> min_width, min_height, max_width, max_height, x, y;
  bool center = false;
  bool incognito = false;
  std::optional<bool> devtools;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool focus = true, visible = true, decorations = true;
  bool fullscreen = false, maximized = false, always_on_top = false, always_on_bottom = false;
  bool skip_taskbar = false, transparent = false, javascript_disabled = false;
  bool zoom_hotkeys_enabled = false;
  std::optional<std::string> user_agent;
  // Every key of the record as written in config/, defaults included.
  nlohmann::json raw;
};

struct security_settings {
  std::optional<std::string> csp, dev_csp;
  bool freeze_prototype = false;
  bool dangerous_disable_asset_csp_modification = false;
  bool asset_protocol_enabled = false;
  std::vector<std::string> asset_protocol_scope;
  std::string pattern = "brownfield";
  std::vector<std::string> inline_capabilities;
  std::optional<nlohmann::json> headers;
};

struct app_settings {
  std::vector<window_config> windows;
  security_settings security;
  bool tray_icon = false;
  bool macos_private_api = false;
  bool with_global_api = false;
  bool enable_gtk_app_id = false;
};

struct build_settings {
  url front_end_url;
  url dev_url;
  std::vector<std::string> additional_watch_folders;
  bool remove_unused_commands = false;
};

struct packaging_settings {
  std::vector<std::string> icons;
  std::string webview_install_mode;
};

struct package_info {
  std::string name;
  semantic_version version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// Page files compiled into the program, by path, with their content hashes. Empty in this shell:
// everything the window shows comes from the app origin.
struct asset_table {
  std::map<std::string, std::vector<std::uint8_t>> files;
  std::map<std::string, std::vector<std::string>> csp_hashes;
  std::vector<std::string> global_hashes;
  const std::vector<std::uint8_t>* find(std::string_view path) const {
    const auto it = files.find(std::string(path));
    return it == files.end() ? nullptr : &it->second;
  }
};

struct window_icon {
  std::uint32_t width = 0, height = 0;
  std::span<const std::uint8_t> rgba;  // static storage
};

struct configuration {
  // The addresses have no empty form, so a record starts from its build settings.
  explicit configuration(build_settings b) : build(std::move(b)) {}

  identity_settings identity;
  app_settings app;
  build_settings build;
  packaging_settings bundle;
  // Service name → its section of the plugin settings.
  std::map<std::string, nlohmann::json> plugins;
  package_info package;
  std::optional<window_icon> app_icon;
  window_icon default_window_icon;
  asset_table assets;
  std::vector<std::string> global_scripts;
  permission_authority authority;

  const nlohmann::json* plugin_settings(std::string_view service) const {
    const auto it = plugins.find(std::string(service));
    return it == plugins.end() ? nullptr : &it->second;
  }
};

// The address a window record opens: "index.html" means the front-end address itself; any other
// app-relative path is resolved against it.
result<url> window_address(const window_config& window, const build_settings& build);

}  // namespace mirel::toolkit
