// The window record's webview keys (devtools, zoom keys, autofill, scripts, user agent, theme) as
// WebView2 settings.
#include "platform/win32/webview2_settings.hpp"

#include <WebView2.h>

#include "platform/win32/com.hpp"
#include "platform/win32/wide.hpp"

namespace mirel::win32 {

namespace {

// An explicit theme for the page's prefers-color-scheme as well; unset, WebView2's content
// already follows the apps' mode.
void set_page_theme(ICoreWebView2* webview, toolkit::window_theme theme) {
  com_ptr<ICoreWebView2_13> with_profile;
  com_ptr<ICoreWebView2Profile> profile;
  if (FAILED(webview->QueryInterface(IID_ICoreWebView2_13,
                                     reinterpret_cast<void**>(with_profile.out()))) ||
      !with_profile || FAILED(with_profile->get_Profile(profile.out())) || !profile)
    return;
  profile->put_PreferredColorScheme(theme == toolkit::window_theme::dark
                                        ? COREWEBVIEW2_PREFERRED_COLOR_SCHEME_DARK
                                        : COREWEBVIEW2_PREFERRED_COLOR_SCHEME_LIGHT);
}

}  // namespace

bool apply_webview_settings(ICoreWebView2* webview, const toolkit::window_config& config) {
  com_ptr<ICoreWebView2Settings> settings;
  if (!webview || FAILED(webview->get_Settings(settings.out())) || !settings) return false;
  const bool devtools = toolkit::devtools_enabled(config);
  // Also what F12, Ctrl+Shift+I and the menu's "Inspect" open.
  if (FAILED(settings->put_AreDevToolsEnabled(devtools ? TRUE : FALSE))) return false;
  // Ctrl with the wheel, plus, minus or 0; pinch zoom on touch screens is a setting of its own.
  settings->put_IsZoomControlEnabled(config.zoom_hotkeys_enabled ? TRUE : FALSE);
  settings->put_IsScriptEnabled(config.javascript_disabled ? FALSE : TRUE);
  // A runtime whose menus cannot be filtered shows none: saving, new windows and inspecting
  // would otherwise be one right click away.
  const bool filtered = filter_context_menus(webview, devtools);
  settings->put_AreDefaultContextMenusEnabled(filtered ? TRUE : FALSE);
  com_ptr<ICoreWebView2Settings2> with_agent;
  if (config.user_agent &&
      SUCCEEDED(settings->QueryInterface(IID_ICoreWebView2Settings2,
                                         reinterpret_cast<void**>(with_agent.out()))) &&
      with_agent)
    with_agent->put_UserAgent(to_wide(*config.user_agent).c_str());
  com_ptr<ICoreWebView2Settings4> with_autofill;
  if (SUCCEEDED(settings->QueryInterface(IID_ICoreWebView2Settings4,
                                         reinterpret_cast<void**>(with_autofill.out()))) &&
      with_autofill)
    with_autofill->put_IsGeneralAutofillEnabled(config.general_autofill_enabled ? TRUE : FALSE);
  if (config.theme != toolkit::window_theme::system) set_page_theme(webview, config.theme);
  return true;
}

}  // namespace mirel::win32
