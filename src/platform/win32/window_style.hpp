// The window record on Windows: which Win32 styles, placement and show command each key asks for,
// and what is set on the window once it exists (close button, centring, capture, taskbar, theme).
#pragma once

#include <windows.h>

#include <optional>

#include "toolkit/config.hpp"

namespace mirel::win32 {

struct window_styles {
  DWORD style = 0;
  DWORD ex_style = 0;
};

// The styles CreateWindowEx gets for the record's frame keys: resizable, maximizable,
// minimizable, decorations and alwaysOnTop.
window_styles styles_for(const toolkit::window_config& config);

// Where CreateWindowEx puts the window's top-left corner, in physical pixels at `dpi`: the
// system's choice (CW_USEDEFAULT) unless the record gives both `x` and `y`.
POINT initial_position(const toolkit::window_config& config, UINT dpi);

// How the window is first shown: hidden, maximized, without taking the focus, or normally.
int show_command(const toolkit::window_config& config);

// SetWindowDisplayAffinity's value for `contentProtected`: kept out of screenshots and recordings
// where the system can (Windows 10 2004 and later), else shown black in them; WDA_NONE otherwise.
DWORD display_affinity(bool content_protected, bool exclude_supported);

// After CreateWindowEx, before the window is shown: the close button, centring, capture.
void apply_window_record(HWND window, const toolkit::window_config& config);
// After the window is shown: its taskbar button (ITaskbarList works on shown windows only).
void apply_taskbar_record(HWND window, const toolkit::window_config& config);

// Whether the title bar is dark: an explicit theme wins; unset follows the apps' mode, whose
// AppsUseLightTheme value is 0 for dark (absent: light, the system's default).
bool wants_dark_title_bar(toolkit::window_theme theme, std::optional<DWORD> apps_use_light_theme);
// WM_SETTINGCHANGE with "ImmersiveColorSet": the user switched the apps' light or dark mode.
bool is_theme_change(UINT message, LPARAM l);
// Reads the apps' mode (for an unset theme) and sets the title bar's dark-mode attribute.
void apply_title_bar_theme(HWND window, toolkit::window_theme theme);

}  // namespace mirel::win32
