// The configuration record carries the build-time values the shell relies on.
#include <pthread.h>

#include <gtest/gtest.h>

#include <string>

#include "generated/configuration.hpp"
#include "generated/shell_constants.hpp"
#include "lib/config_thread.hpp"

namespace mirel {
namespace {

const toolkit::configuration& config() {
  static const auto c = generated::build_configuration();
  EXPECT_TRUE(c.ok());
  return c.value();
}

struct text_case {
  std::string_view name;
  std::string actual;
  std::string_view expected;
};

TEST(configuration, text_values) {
  const auto& c = config();
  const auto& w = c.app.windows.at(0);
  const text_case cases[] = {
      {"product name", c.identity.product_name, "mirel"},
      {"identity version", c.identity.version, "1.6.4"},
      {"application identifier", c.identity.identifier, "io.quorvane.desktop"},
      {"window label", w.label, "main"},
      {"window url", w.url, "index.html"},
      {"window title", w.title, "mirel"},
      {"page bridge pattern", c.app.security.pattern, "brownfield"},
      {"development server", c.build.dev_url.href(), "http://localhost:5173/"},
      {"package name", c.package.name, "mirel"},
      {"package version", c.package.version.to_string(), "1.6.4"},
      {"authors", c.package.authors, "Brindle Oak Works"},
      {"description", c.package.description, "mirel desktop"},
      {"package name (cargo)", c.package.package_name, "app"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.actual, row.expected);
  }
  EXPECT_FALSE(c.identity.main_binary_name);
  EXPECT_FALSE(c.identity.schema);
  EXPECT_EQ(c.package.version.major, 1u);
  EXPECT_EQ(c.package.version.minor, 6u);
  EXPECT_EQ(c.package.version.patch, 4u);
  EXPECT_TRUE(c.package.version.pre_release.empty());
  EXPECT_TRUE(c.package.version.build.empty());
}

TEST(configuration, the_main_window_record) {
  const auto& c = config();
  ASSERT_EQ(c.app.windows.size(), 1u);
  const auto& w = c.app.windows[0];
  EXPECT_TRUE(w.create);
  EXPECT_EQ(w.width, 1400);
  EXPECT_EQ(w.height, 900);
  EXPECT_EQ(w.min_width, 1024);
  EXPECT_EQ(w.min_height, 700);
  EXPECT_FALSE(w.max_width);
  EXPECT_FALSE(w.max_height);
  EXPECT_FALSE(w.x);
  EXPECT_FALSE(w.y);
  EXPECT_FALSE(w.center);
  EXPECT_FALSE(w.incognito);
  EXPECT_FALSE(w.devtools);
  EXPECT_TRUE(w.resizable && w.maximizable && w.minimizable && w.closable && w.visible &&
              w.decorations && w.focus);
  EXPECT_FALSE(w.maximized || w.fullscreen || w.always_on_top || w.transparent);
  // Every key of the record is carried, defaults included.
  for (const char* key : {"dragDropEnabled", "shadow", "allowLinkPreview", "generalAutofillEnabled",
                          "focusable"})
    EXPECT_EQ(w.raw.at(key), true) << key;
  for (const char* key : {"alwaysOnBottom", "visibleOnAllWorkspaces", "contentProtected",
                          "skipTaskbar", "hiddenTitle", "acceptFirstMouse", "zoomHotkeysEnabled",
                          "browserExtensionsEnabled", "useHttpsScheme", "javascriptDisabled",
                          "disableInputAccessoryView"})
    EXPECT_EQ(w.raw.at(key), false) << key;
  EXPECT_EQ(w.raw.at("scrollBarStyle"), "default");
}

TEST(configuration, addresses_derive_from_the_one_origin) {
  const auto& c = config();
  const std::string origin(generated::app_origin);
  EXPECT_EQ(c.build.front_end_url.href(), origin + "/");
  EXPECT_EQ(c.build.front_end_url.origin(), origin);
  EXPECT_FALSE(c.build.front_end_url.query());
  EXPECT_FALSE(c.build.front_end_url.fragment());

  // "index.html" opens the front-end address itself, with nothing appended.
  auto main = toolkit::window_address(c.app.windows[0], c.build);
  ASSERT_TRUE(main.ok());
  EXPECT_EQ(main->href(), origin + "/");
  toolkit::window_config other;
  other.url = "settings/index.html";
  auto resolved = toolkit::window_address(other, c.build);
  ASSERT_TRUE(resolved.ok());
  EXPECT_EQ(resolved->href(), origin + "/settings/index.html");
}

TEST(configuration, settings_that_stay_off_or_empty) {
  const auto& c = config();
  ASSERT_EQ(c.plugins.size(), 1u);
  const auto* links = c.plugin_settings("deep-link");
  ASSERT_NE(links, nullptr);
  EXPECT_EQ(*links, nlohmann::json::parse(R"({"desktop": {"schemes": ["mirel"]}})"));
  EXPECT_FALSE(links->contains("mobile"));
  for (const char* other : {"single-instance", "opener", "notification", "oauth-bridge"})
    EXPECT_EQ(c.plugin_settings(other), nullptr) << other;
  EXPECT_FALSE(c.app.security.csp);
  EXPECT_FALSE(c.app.security.dev_csp);
  EXPECT_FALSE(c.app.security.freeze_prototype);
  EXPECT_FALSE(c.app.security.asset_protocol_enabled);
  EXPECT_FALSE(c.app.with_global_api);
  EXPECT_FALSE(c.app.tray_icon);
  EXPECT_TRUE(c.global_scripts.empty());
  EXPECT_TRUE(c.assets.files.empty());
  EXPECT_TRUE(c.assets.csp_hashes.empty());
  EXPECT_TRUE(c.assets.global_hashes.empty());
  EXPECT_EQ(c.assets.find("index.html"), nullptr);
  EXPECT_FALSE(c.app_icon);
  EXPECT_NE(c.bundle.webview_install_mode, "fixedRuntime");
  const std::vector<std::string> icons = {"icons/32x32.png", "icons/128x128.png",
                                          "icons/128x128@2x.png", "icons/icon.icns",
                                          "icons/icon.ico"};
  EXPECT_EQ(c.bundle.icons, icons);
}

TEST(configuration, default_window_icon_is_32_by_32_and_opaque) {
  const auto& icon = config().default_window_icon;
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  ASSERT_EQ(icon.rgba.size(), 4096u);
  for (std::size_t i = 3; i < icon.rgba.size(); i += 4) ASSERT_EQ(icon.rgba[i], 255) << i;
}

struct version_case {
  std::string_view text;
  bool valid;
};

TEST(semantic_version, parses_only_valid_versions) {
  constexpr version_case cases[] = {
      {"1.6.4", true},        {"0.0.0", true},      {"1.2.3-rc.1", true},
      {"1.2.3+build.5", true}, {"1.2.3-a+b", true},  {"01.2.3", false},
      {"1.2", false},          {"1.2.3.4", false},  {"1.2.x", false},
      {"", false},             {"1.2.3-", false},   {"1.2.3-01", false},
      {"-1.2.3", false},       {"1..3", false},     {"99999999999999999999.0.0", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto v = toolkit::semantic_version::parse(c.text);
    EXPECT_EQ(v.has_value(), c.valid);
    if (v) {
      EXPECT_EQ(v->to_string(), c.text);
    }
  }
}

struct thread_facts {
  std::size_t stack = 0;
  std::string name;
  bool on_other_thread = false;
};
thread_facts observed;
pthread_t caller;

result<toolkit::configuration> observe_thread() {
  pthread_attr_t attr;
  pthread_getattr_np(pthread_self(), &attr);
  pthread_attr_getstacksize(&attr, &observed.stack);
  pthread_attr_destroy(&attr);
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  observed.name = name;
  observed.on_other_thread = !pthread_equal(pthread_self(), caller);
  return generated::build_configuration();
}

TEST(config_thread, builds_on_a_named_thread_with_an_8_mib_stack) {
  caller = pthread_self();
  auto c = shell::build_on_config_thread(&observe_thread);
  ASSERT_TRUE(c.ok()) << c.err().message;
  EXPECT_TRUE(observed.on_other_thread);
  EXPECT_EQ(observed.stack, 8u * 1024 * 1024);
  EXPECT_EQ(observed.name, "mirel-config");
}

result<toolkit::configuration> failing_build() { return make_error("version does not parse"); }

TEST(config_thread, a_failed_build_comes_back_as_its_error) {
  auto c = shell::build_on_config_thread(&failing_build);
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.err().message, "version does not parse");
}

}  // namespace
}  // namespace mirel
