// The configuration record carries the build-time values the shell relies on.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "generated/configuration.hpp"
#include "generated/shell_constants.hpp"

namespace mirel {
namespace {

// Builds the record on the first call and keeps it in a function-local static, so the tests below
// read one shared const object and must copy whatever they want to change. The check is an EXPECT
// because an ASSERT expands to a bare return, which does not compile in a function that returns a
// value.
const toolkit::configuration& config() {
  static const auto c = generated::build_configuration();
  EXPECT_TRUE(c.ok());
  return c.value();
}

// The settings the record carries as data, value by value, as the generator checked them: the
// identity, application, build and packaging settings, the package information and the empty
// asset table.
struct setting_case {
  // A JSON Pointer into the settings; a numeric segment picks an array element, so
  // /app/windows/0/label is the label of the first window.
  std::string_view pointer;
  // Kept as JSON text so that one column can hold strings, numbers, null, arrays and objects. A
  // string therefore carries its own quotes inside the raw literal: "null" parses to JSON null,
  // while R"("mirel")" parses to the string mirel.
  std::string_view expected;  // JSON
};

// Checks exact values through the table first, then the remaining window keys in three groups by
// their default: true, false and null. The lookups go by known names and do not walk the settings,
// so a key missing from these lists goes unnoticed and has to be added here by hand.
TEST(configuration, carries_every_setting) {
  const auto settings = nlohmann::json::parse(config().settings);
  constexpr setting_case cases[] = {
      {"/identity/productName", R"("mirel")"},
      {"/identity/version", R"("1.6.4")"},
      {"/identity/identifier", R"("io.quorvane.desktop")"},
      {"/identity/mainBinaryName", "null"},
      {"/identity/schema", "null"},
      {"/app/security/csp", "null"},
      {"/app/security/devCsp", "null"},
      {"/app/security/freezePrototype", "false"},
      {"/app/security/dangerousDisableAssetCspModification", "false"},
      {"/app/security/assetProtocol", R"({"enable": false, "scope": []})"},
      {"/app/security/pattern", R"("brownfield")"},
      {"/app/security/capabilities", "[]"},
      {"/app/security/headers", "null"},
      {"/app/trayIcon", "null"},
      {"/app/macOSPrivateApi", "false"},
      {"/app/withGlobalApi", "false"},
      {"/app/enableGTKAppId", "false"},
      {"/build/devUrl", R"("http://localhost:5173/")"},
      {"/build/beforeDevCommand", "null"},
      {"/build/beforeBuildCommand", "null"},
      {"/build/features", "null"},
      {"/build/additionalWatchFolders", "[]"},
      {"/build/removeUnusedCommands", "false"},
      {"/bundle/icon", R"(["icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                          "icons/icon.icns", "icons/icon.ico"])"},
      {"/bundle/windows/webviewInstallMode", R"("downloadBootstrapper")"},
      {"/plugins", R"({"deep-link": {"desktop": {"schemes": ["mirel"]}}})"},
      {"/package/name", R"("mirel")"},
      {"/package/version",
       R"({"major": 1, "minor": 6, "patch": 4, "preRelease": null, "build": null})"},
      {"/package/authors", R"("Brindle Oak Works")"},
      {"/package/description", R"("mirel desktop")"},
      {"/package/packageName", R"("app")"},
      {"/appIcon", "null"},
      {"/assets", R"({"files": {}, "cspHashes": {}, "globalHashes": []})"},
      {"/globalScripts", "[]"},
      {"/app/windows/0/label", R"("main")"},
      {"/app/windows/0/create", "true"},
      {"/app/windows/0/url", R"("index.html")"},
      {"/app/windows/0/title", R"("mirel")"},
      {"/app/windows/0/width", "1400"},
      {"/app/windows/0/height", "900"},
      {"/app/windows/0/minWidth", "1024"},
      {"/app/windows/0/minHeight", "700"},
      {"/app/windows/0/maxWidth", "null"},
      {"/app/windows/0/maxHeight", "null"},
      {"/app/windows/0/x", "null"},
      {"/app/windows/0/y", "null"},
      {"/app/windows/0/center", "false"},
      {"/app/windows/0/incognito", "false"},
      {"/app/windows/0/devtools", "null"},
      {"/app/windows/0/titleBarStyle", R"("Visible")"},
      {"/app/windows/0/scrollBarStyle", R"("default")"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.pointer);
    const nlohmann::json::json_pointer pointer{std::string(row.pointer)};
    // A key whose value is null still counts as contained, so the "null" rows demand that the key
    // is present. Without this check a missing key would make at() throw, and the failure would
    // not read as a missing setting.
    ASSERT_TRUE(settings.contains(pointer));
    // Both sides are parsed values, so white space and the order of object keys do not matter,
    // while the order of array elements, as in /bundle/icon, does.
    EXPECT_EQ(settings.at(pointer), nlohmann::json::parse(row.expected));
  }
  EXPECT_NE(settings.at("/bundle/windows/webviewInstallMode"_json_pointer), "fixedRuntime");
  // The table looks at element 0 alone; the size check is what catches a second window.
  EXPECT_EQ(settings.at("/app/windows"_json_pointer).size(), 1u);

  // Every other window key holds the record's default.
  const auto& window = settings.at("/app/windows/0"_json_pointer);
  // at() throws on an absent key, so a renamed or dropped key fails the test here. The key is
  // streamed into the message because this loop sets no trace.
  for (const char* key : {"dragDropEnabled", "resizable", "maximizable", "minimizable", "closable",
                          "focus", "focusable", "visible", "decorations", "shadow",
                          "allowLinkPreview", "generalAutofillEnabled"})
    EXPECT_EQ(window.at(key), true) << key;
  for (const char* key :
       {"fullscreen", "transparent", "maximized", "alwaysOnBottom", "alwaysOnTop",
        "visibleOnAllWorkspaces", "contentProtected", "skipTaskbar", "hiddenTitle",
        "acceptFirstMouse", "zoomHotkeysEnabled", "browserExtensionsEnabled", "useHttpsScheme",
        "javascriptDisabled", "disableInputAccessoryView"})
    EXPECT_EQ(window.at(key), false) << key;
  // Absent and null are told apart: an absent key throws in at(), and a present one must hold
  // null.
  for (const char* key :
       {"userAgent", "preventOverflow", "windowClassname", "theme", "trafficLightPosition",
        "tabbingIdentifier", "additionalBrowserArgs", "windowEffects", "parent", "proxyUrl",
        "backgroundColor", "backgroundThrottling", "dataDirectory", "dataStoreIdentifier",
        "activityName", "createdByActivityName", "requestedBySceneIdentifier"})
    EXPECT_TRUE(window.at(key).is_null()) << key;
}

// The typed members are cut from the same settings.
TEST(configuration, typed_members_agree_with_the_settings) {
  // The settings text is not read again. Agreement is shown by expecting the same literals as the
  // table above, 1400 for both /app/windows/0/width and w.width, so changing a setting means
  // editing both tests.
  const auto& c = config();
  EXPECT_EQ(c.identity.product_name, "mirel");
  EXPECT_EQ(c.identity.identifier, "io.quorvane.desktop");
  // Must stop the test on failure, since indexing an empty vector on the next line would be
  // undefined.
  ASSERT_EQ(c.app.windows.size(), 1u);
  const auto& w = c.app.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "mirel");
  EXPECT_TRUE(w.create);
  EXPECT_EQ(w.width, 1400);
  EXPECT_EQ(w.height, 900);
  EXPECT_EQ(w.min_width, 1024);
  EXPECT_EQ(w.min_height, 700);
  // These members are null in the settings and must test false here. One that is set makes the
  // whole expression true, and the message does not say which one it was.
  EXPECT_FALSE(w.max_width || w.max_height || w.x || w.y || w.devtools || w.user_agent);
  EXPECT_FALSE(w.center);
  EXPECT_TRUE(w.resizable && w.closable && w.maximizable && w.minimizable && w.visible &&
              w.decorations && w.focus && w.drag_drop_enabled && w.general_autofill_enabled);
  EXPECT_FALSE(w.maximized || w.fullscreen || w.always_on_top || w.always_on_bottom ||
               w.skip_taskbar || w.javascript_disabled || w.content_protected ||
               w.zoom_hotkeys_enabled);
  // A null theme in the settings shows up as system in the typed member.
  EXPECT_EQ(w.theme, toolkit::window_theme::system);
}

TEST(configuration, devtools_follow_the_record_then_the_build_type) {
#ifdef NDEBUG
  constexpr bool debug_build = false;
#else
  constexpr bool debug_build = true;
#endif
  // A copy, because config() hands out the shared const record and the steps below change
  // devtools.
  toolkit::window_config w = config().app.windows[0];
  // The record leaves devtools null, so the build type decides; an explicit true or false set
  // below wins over it in either build.
  EXPECT_EQ(toolkit::devtools_enabled(w), debug_build);
  w.devtools = true;
  EXPECT_TRUE(toolkit::devtools_enabled(w));
  w.devtools = false;
  EXPECT_FALSE(toolkit::devtools_enabled(w));
}

TEST(configuration, addresses_derive_from_the_one_origin) {
  const auto& c = config();
  const std::string origin(generated::app_origin);
  // The origin ends without a slash and the address has the root path, hence the added "/".
  EXPECT_EQ(c.build.front_end_url.href(), origin + "/");
  EXPECT_EQ(nlohmann::json::parse(c.settings).at("/build/frontendDist"_json_pointer), origin + "/");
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
  // The special treatment is for the bare "index.html"; a longer path that ends in it is resolved
  // against the front-end address and kept whole.
  EXPECT_EQ(resolved->href(), origin + "/settings/index.html");
}

TEST(configuration, only_the_deep_link_service_has_a_section) {
  const auto& c = config();
  ASSERT_EQ(c.plugins.size(), 1u);
  // Yields a pointer that is null when the service has no section, which the loop at the end
  // relies on.
  const auto* links = c.plugin_settings("deep-link");
  ASSERT_NE(links, nullptr);
  EXPECT_EQ(*links, nlohmann::json::parse(R"({"desktop": {"schemes": ["mirel"]}})"));
  EXPECT_FALSE(links->contains("mobile"));
  for (const char* other : {"single-instance", "opener", "notification", "oauth-bridge"})
    EXPECT_EQ(c.plugin_settings(other), nullptr) << other;
}

TEST(configuration, default_window_icon_is_32_by_32_and_opaque) {
  const auto& icon = config().default_window_icon;
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  // 32 × 32 pixels at 4 bytes each make 4096.
  ASSERT_EQ(icon.rgba.size(), 4096u);
  // Alpha is the fourth byte of a pixel, so the loop visits 3, 7 and so on up to 4095. ASSERT
  // stops at the first pixel that is not opaque instead of reporting up to 1024 of them.
  for (std::size_t i = 3; i < icon.rgba.size(); i += 4) ASSERT_EQ(icon.rgba[i], 255) << i;
}

}  // namespace
}  // namespace mirel
