// The window record's webview keys as WebView2 settings, and the context menu kept to the rule
// both webviews follow.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string_view>
#include <vector>

#include "toolkit/config.hpp"
#include "toolkit/context_menu_policy.hpp"

struct ICoreWebView2;

namespace mirel::win32 {

// What a WebView2 context-menu item does, by its name (the English label in lower camel case,
// such as "saveAs"); names nobody listed are `other`.
toolkit::menu_action menu_action_of(std::wstring_view name);

// Which of a menu's entries go once items were taken out: separators at either end and all but
// the first of separators in a row. `is_separator` lists the entries in order.
std::vector<std::size_t> separators_to_drop(const std::vector<bool>& is_separator);

// Filters every default context menu of `webview` through `shows_menu_item`. False when the
// runtime has no context-menu event (older than the SDK's ICoreWebView2_11).
bool filter_context_menus(ICoreWebView2* webview, bool devtools);

// Puts the record's keys into the webview's settings and keeps its default context menus to the
// shared rule. False when devtools could not be set as the record says: the webview must not be
// used then.
bool apply_webview_settings(ICoreWebView2* webview, const toolkit::window_config& config);

}  // namespace mirel::win32
