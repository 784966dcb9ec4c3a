// The view's context menu, cut down to what the shell's one menu rule shows.
#pragma once

#include "platform/webkit/webkit_api.hpp"

#include "toolkit/context_menu_policy.hpp"

namespace mirel::webkit {

// What one of WebKit's stock items does, in the rule's words.
toolkit::menu_action menu_action_of(WebKitContextMenuAction action);

// Removes from `menu` (and its submenus) every item the rule refuses, then the separators and
// submenus left with nothing between them. False when nothing is left to show.
bool filter_context_menu(WebKitContextMenu* menu, bool devtools);

}  // namespace mirel::webkit
