// The window record on Windows as tables: styles, placement, show command, capture, title-bar
// theme, dropped files and the context menu's items.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/webview2_settings.hpp"
#include "platform/win32/window_style.hpp"

namespace mirel::win32 {
namespace {

using toolkit::menu_action;
using toolkit::window_config;
using toolkit::window_theme;

// Runs tables of inputs through the functions that turn a window record, a theme setting, a window
// message or a menu entry into Win32 values or plain answers, and compares the results; no window
// is created here. with() starts from a default window_config and lets a captureless lambda change
// it, so a row shows just the fields that differ from the defaults. The table loops put the row's
// name in a SCOPED_TRACE and use EXPECT, so a failure names its row and the later rows still run.
window_config with(void (*edit)(window_config&)) {
  window_config c;
  edit(c);
  return c;
}

TEST(window_styles, follow_the_frame_keys) {
  struct row {
    const char* name;
    window_config config;
    DWORD style, ex_style;
  };
  // The part left in the captioned rows that lose something. WS_OVERLAPPEDWINDOW is this plus
  // WS_THICKFRAME, WS_MINIMIZEBOX and WS_MAXIMIZEBOX, so a row adds back what it keeps.
  const DWORD frame = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
  const std::vector<row> rows = {
      {"the defaults: an ordinary overlapped window", {}, WS_OVERLAPPEDWINDOW, 0},
      {"not resizable: no sizing border and no maximize box",
       with([](window_config& c) { c.resizable = false; }), frame | WS_MINIMIZEBOX, 0},
      {"not maximizable", with([](window_config& c) { c.maximizable = false; }),
       frame | WS_THICKFRAME | WS_MINIMIZEBOX, 0},
      {"not minimizable", with([](window_config& c) { c.minimizable = false; }),
       frame | WS_THICKFRAME | WS_MAXIMIZEBOX, 0},
      {"no decorations: a pop-up without caption",
       with([](window_config& c) { c.decorations = false; }),
       WS_POPUP | WS_SYSMENU | WS_THICKFRAME | WS_MAXIMIZEBOX | WS_MINIMIZEBOX, 0},
      {"always on top", with([](window_config& c) { c.always_on_top = true; }), WS_OVERLAPPEDWINDOW,
       WS_EX_TOPMOST},
      // Still listed in the taskbar: skipping it is done on the shown window, not by a style
      // that would also shrink its caption.
      {"skip taskbar changes no style", with([](window_config& c) { c.skip_taskbar = true; }),
       WS_OVERLAPPEDWINDOW, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const auto got = styles_for(r.config);
    // Whole words are compared, so an extra style bit fails just as a missing one does.
    EXPECT_EQ(got.style, r.style);
    EXPECT_EQ(got.ex_style, r.ex_style);
  }
}

TEST(window_placement, is_the_systems_unless_the_record_gives_both_coordinates) {
  window_config c;
  EXPECT_EQ(initial_position(c, 96).x, CW_USEDEFAULT);
  EXPECT_EQ(initial_position(c, 96).y, CW_USEDEFAULT);
  // The record is changed step by step, so the order counts: x alone still leaves the position to
  // the system, and y then completes the pair.
  c.x = 40;
  EXPECT_EQ(initial_position(c, 96).x, CW_USEDEFAULT);
  c.y = 30;
  // 96 DPI is scale 1, so 40 stays 40; at 144 DPI 30 becomes 30 * 144 / 96 = 45.
  EXPECT_EQ(initial_position(c, 96).x, 40);
  EXPECT_EQ(initial_position(c, 144).y, 45);  // logical pixels at 150 %
}

TEST(window_show_command, follows_visible_maximized_and_focus) {
  EXPECT_EQ(show_command({}), SW_SHOWNORMAL);
  // Each line from here changes one field of a record that is by default visible, not maximized
  // and focused.
  EXPECT_EQ(show_command(with([](window_config& c) { c.visible = false; })), SW_HIDE);
  EXPECT_EQ(show_command(with([](window_config& c) { c.maximized = true; })), SW_SHOWMAXIMIZED);
  EXPECT_EQ(show_command(with([](window_config& c) { c.focus = false; })), SW_SHOWNOACTIVATE);
}

TEST(window_capture, is_excluded_where_the_system_can) {
  EXPECT_EQ(display_affinity(false, true), static_cast<DWORD>(WDA_NONE));
  EXPECT_EQ(display_affinity(true, true), 0x11u);  // WDA_EXCLUDEFROMCAPTURE
  // Without support for exclusion the fallback is WDA_MONITOR, which keeps the window in a capture
  // but without its content.
  EXPECT_EQ(display_affinity(true, false), static_cast<DWORD>(WDA_MONITOR));
}

TEST(title_bar, is_dark_when_the_apps_mode_is) {
  struct row {
    const char* name;
    window_theme theme;
    // 1 means the apps are light and 0 that they are dark; empty means the value is absent. It
    // decides only when the theme is window_theme::system.
    std::optional<DWORD> light;
    bool dark;
  };
  const std::vector<row> rows = {
      {"unset, apps dark", window_theme::system, 0, true},
      {"unset, apps light", window_theme::system, 1, false},
      {"unset, no value: light", window_theme::system, std::nullopt, false},
      {"dark, apps light", window_theme::dark, 1, true},
      {"light, apps dark", window_theme::light, 0, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(wants_dark_title_bar(r.theme, r.light), r.dark);
  }
  const wchar_t immersive[] = L"ImmersiveColorSet", other[] = L"intl";
  EXPECT_TRUE(is_theme_change(WM_SETTINGCHANGE, reinterpret_cast<LPARAM>(immersive)));
  EXPECT_FALSE(is_theme_change(WM_SETTINGCHANGE, reinterpret_cast<LPARAM>(other)));
  // The area name may be null in this message, so the pointer has to be checked before the text is
  // compared.
  EXPECT_FALSE(is_theme_change(WM_SETTINGCHANGE, 0));
  // For other messages lParam need not be a pointer at all (WM_SIZE packs the client size in it),
  // so the message must be tested before lParam is read as text.
  EXPECT_FALSE(is_theme_change(WM_SIZE, reinterpret_cast<LPARAM>(immersive)));
}

TEST(context_menu, maps_webview2_items_to_the_shared_rule) {
  struct row {
    const wchar_t* name;
    menu_action action;
    // Visibility with developer tools off, then on. Only inspectElement differs between the two.
    bool shown, shown_with_devtools;
  };
  const std::vector<row> rows = {
      {L"cut", menu_action::edit, true, true},
      {L"copy", menu_action::edit, true, true},
      {L"paste", menu_action::edit, true, true},
      {L"pasteAndMatchStyle", menu_action::edit, true, true},
      {L"selectAll", menu_action::edit, true, true},
      {L"undo", menu_action::edit, true, true},
      {L"redo", menu_action::edit, true, true},
      {L"emoji", menu_action::edit, true, true},
      {L"spellCheck", menu_action::spelling_suggestion, true, true},
      {L"copyLinkLocation", menu_action::copy_link_address, true, true},
      {L"copyImage", menu_action::copy_image, true, true},
      {L"inspectElement", menu_action::inspect, false, true},
      {L"openLinkInNewWindow", menu_action::open_in_new_window, false, false},
      {L"saveAs", menu_action::save, false, false},
      {L"saveLinkAs", menu_action::save, false, false},
      {L"saveImageAs", menu_action::save, false, false},
      {L"saveMediaAs", menu_action::save, false, false},
      {L"print", menu_action::other, false, false},
      {L"reload", menu_action::other, false, false},
      {L"back", menu_action::other, false, false},
      {L"forward", menu_action::other, false, false},
      {L"share", menu_action::other, false, false},
      {L"webCapture", menu_action::other, false, false},
      {L"extension", menu_action::other, false, false},
      {L"somethingNew", menu_action::other, false, false},
      {L"", menu_action::other, false, false},
      {L"SaveAs", menu_action::other, false, false},  // names are exact
  };
  for (const auto& r : rows) {
    // PrintToString quotes the text, so the row with the empty name still shows up in the trace.
    SCOPED_TRACE(testing::PrintToString(std::wstring(r.name)));
    // The mapping is checked alone first, then fed to the shared rule. A name without a mapping
    // becomes `other`, which is hidden with or without developer tools, so an unfamiliar item
    // stays out of the menu.
    EXPECT_EQ(menu_action_of(r.name), r.action);
    EXPECT_EQ(toolkit::shows_menu_item(menu_action_of(r.name), false), r.shown);
    EXPECT_EQ(toolkit::shows_menu_item(menu_action_of(r.name), true), r.shown_with_devtools);
  }
}

TEST(context_menu, drops_separators_that_separate_nothing) {
  struct row {
    const char* name;
    std::vector<bool> entries;  // true: a separator
    // Ascending indexes into the original `entries`, so erasing by them must go from the highest
    // down. In a run between items the first separator stays: {false, true, true, false} drops
    // only 2. A run at either end goes completely.
    std::vector<std::size_t> dropped;
  };
  const std::vector<row> rows = {
      {"nothing to drop", {false, true, false}, {}},
      {"leading", {true, false}, {0}},
      {"trailing", {false, true}, {1}},
      {"doubled", {false, true, true, false}, {2}},
      {"three in a row at the end", {false, true, true, true}, {1, 2, 3}},
      {"only separators", {true, true}, {0, 1}},
      {"empty", {}, {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(separators_to_drop(r.entries), r.dropped);
  }
}

}  // namespace
}  // namespace mirel::win32
