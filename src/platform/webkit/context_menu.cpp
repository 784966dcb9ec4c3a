// The view's context menu, cut down to what the shell's one menu rule shows.
#include "platform/webkit/context_menu.hpp"

#include <vector>

namespace mirel::webkit {

using toolkit::menu_action;

menu_action menu_action_of(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
    // Formatting of rich-text fields: editing too.
    case WEBKIT_CONTEXT_MENU_ACTION_FONT_MENU:
    case WEBKIT_CONTEXT_MENU_ACTION_BOLD:
    case WEBKIT_CONTEXT_MENU_ACTION_ITALIC:
    case WEBKIT_CONTEXT_MENU_ACTION_UNDERLINE:
    case WEBKIT_CONTEXT_MENU_ACTION_OUTLINE:
      return menu_action::edit;
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
      return menu_action::spelling_suggestion;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD:
    // An image's, video's or audio's address is copied as a link's is.
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_VIDEO_LINK_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_AUDIO_LINK_TO_CLIPBOARD:
      return menu_action::copy_link_address;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD:
      return menu_action::copy_image;
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
      return menu_action::inspect;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
      return menu_action::open_in_new_window;
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
      return menu_action::save;
    default:
      // Open link (in this view), back, forward, stop, reload, media controls, custom items.
      return menu_action::other;
  }
}

namespace {

// Drops separators at either end and every separator that follows another.
void tidy_separators(WebKitContextMenu* menu) {
  std::vector<WebKitContextMenuItem*> doomed;
  bool after_item = false;
  WebKitContextMenuItem* pending = nullptr;
  for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    if (webkit_context_menu_item_is_separator(item)) {
      if (!after_item || pending) doomed.push_back(item);
      if (after_item && !pending) pending = item;
      continue;
    }
    after_item = true;
    pending = nullptr;
  }
  if (pending) doomed.push_back(pending);
  for (auto* item : doomed) webkit_context_menu_remove(menu, item);
}

// `inherited`: what the submenu's own item does, which its items without a stock action of their
// own (the input methods WebKit lists, say) do too.
bool filter_menu(WebKitContextMenu* menu, bool devtools, WebKitContextMenuAction inherited) {
  std::vector<WebKitContextMenuItem*> doomed;
  for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    if (webkit_context_menu_item_is_separator(item)) continue;
    WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
    if (action == WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION ||
        action == WEBKIT_CONTEXT_MENU_ACTION_CUSTOM)
      action = inherited;
    if (WebKitContextMenu* submenu = webkit_context_menu_item_get_submenu(item)) {
      // A submenu stands for what is left in it.
      if (!filter_menu(submenu, devtools, action)) doomed.push_back(item);
      continue;
    }
    if (!toolkit::shows_menu_item(menu_action_of(action), devtools)) doomed.push_back(item);
  }
  // Removing an item drops the menu's reference on it; none is used afterwards.
  for (auto* item : doomed) webkit_context_menu_remove(menu, item);
  tidy_separators(menu);
  return webkit_context_menu_get_n_items(menu) > 0;
}

}  // namespace

bool filter_context_menu(WebKitContextMenu* menu, bool devtools) {
  return filter_menu(menu, devtools, WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION);
}

}  // namespace mirel::webkit
