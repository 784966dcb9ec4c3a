// The window record's frame, placement, capture, taskbar and theme keys as Win32 calls.
#include "platform/win32/window_style.hpp"

#include <dwmapi.h>
#include <objbase.h>
#include <shobjidl.h>

#include <cmath>
#include <cwchar>

#include "platform/win32/com.hpp"
#include "platform/win32/system_library.hpp"

namespace mirel::win32 {

namespace {

// The attribute's number since Windows 10 20H1; the builds before it (1809 to 1909) took 19.
constexpr DWORD immersive_dark_mode = 20;
constexpr DWORD immersive_dark_mode_before_20h1 = 19;
#ifndef WDA_EXCLUDEFROMCAPTURE
constexpr DWORD WDA_EXCLUDEFROMCAPTURE = 0x11;
#endif

std::optional<DWORD> apps_use_light_theme() {
  DWORD value = 0, size = sizeof value;
  if (::RegGetValueW(
          HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
          L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS)
    return std::nullopt;
  return value;
}

}  // namespace

window_styles styles_for(const toolkit::window_config& config) {
  window_styles out;
  // Without decorations the window is a pop-up: an overlapped window always gets a caption.
  out.style = config.decorations ? WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU : WS_POPUP | WS_SYSMENU;
  if (config.resizable) out.style |= WS_THICKFRAME;
  // A window that cannot be resized cannot be maximized either: maximizing resizes it.
  if (config.resizable && config.maximizable) out.style |= WS_MAXIMIZEBOX;
  if (config.minimizable) out.style |= WS_MINIMIZEBOX;
  if (config.always_on_top) out.ex_style |= WS_EX_TOPMOST;
  return out;
}

POINT initial_position(const toolkit::window_config& config, UINT dpi) {
  if (!config.x || !config.y) return {CW_USEDEFAULT, CW_USEDEFAULT};
  return {static_cast<LONG>(std::lround(*config.x * dpi / 96.0)),
          static_cast<LONG>(std::lround(*config.y * dpi / 96.0))};
}

int show_command(const toolkit::window_config& config) {
  if (!config.visible) return SW_HIDE;
  if (config.maximized) return SW_SHOWMAXIMIZED;
  return config.focus ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE;
}

DWORD display_affinity(bool content_protected, bool exclude_supported) {
  if (!content_protected) return WDA_NONE;
  return exclude_supported ? WDA_EXCLUDEFROMCAPTURE : WDA_MONITOR;
}

void apply_window_record(HWND window, const toolkit::window_config& config) {
  if (!config.closable)
    ::EnableMenuItem(::GetSystemMenu(window, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
  if (config.center && !(config.x && config.y)) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    RECT frame;
    if (::GetWindowRect(window, &frame) &&
        ::GetMonitorInfoW(::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor)) {
      const RECT& area = monitor.rcWork;
      const LONG w = frame.right - frame.left, h = frame.bottom - frame.top;
      ::SetWindowPos(window, nullptr, area.left + (area.right - area.left - w) / 2,
                     area.top + (area.bottom - area.top - h) / 2, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
  if (config.content_protected && !::SetWindowDisplayAffinity(window, display_affinity(true, true)))
    ::SetWindowDisplayAffinity(window, display_affinity(true, false));
}

void apply_taskbar_record(HWND window, const toolkit::window_config& config) {
  if (!config.skip_taskbar) return;
  com_ptr<ITaskbarList> taskbar;
  if (FAILED(::CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList,
                                reinterpret_cast<void**>(taskbar.out()))) ||
      !taskbar || FAILED(taskbar->HrInit()))
    return;
  taskbar->DeleteTab(window);
}

bool wants_dark_title_bar(toolkit::window_theme theme, std::optional<DWORD> apps_use_light_theme) {
  switch (theme) {
    case toolkit::window_theme::dark:
      return true;
    case toolkit::window_theme::light:
      return false;
    case toolkit::window_theme::system:
      return apps_use_light_theme && *apps_use_light_theme == 0;
  }
  return false;
}

bool is_theme_change(UINT message, LPARAM l) {
  const auto* area = reinterpret_cast<const wchar_t*>(l);
  return message == WM_SETTINGCHANGE && area && std::wcscmp(area, L"ImmersiveColorSet") == 0;
}

void apply_title_bar_theme(HWND window, toolkit::window_theme theme) {
  const BOOL dark = wants_dark_title_bar(
      theme, theme == toolkit::window_theme::system ? apps_use_light_theme() : std::nullopt);
  // At run time, from the system folder: an import would be looked for beside the program first.
  const auto dwmapi = load_system_library(L"dwmapi.dll");
  const auto set_attribute =
      find_function<decltype(::DwmSetWindowAttribute)>(dwmapi.get(), "DwmSetWindowAttribute");
  if (!set_attribute) return;
  if (FAILED(set_attribute(window, immersive_dark_mode, &dark, sizeof dark)))
    set_attribute(window, immersive_dark_mode_before_20h1, &dark, sizeof dark);
}

}  // namespace mirel::win32
