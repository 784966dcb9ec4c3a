// WebKit's context menu cut down by the shell's menu rule: real WebKit menus, no view or display.
#include "platform/webkit/context_menu.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mirel::webkit {
namespace {

using toolkit::menu_action;

// The item comes back with a floating reference that webkit_context_menu_append takes over, so the
// menu owns it and the tests never unref an item themselves.
WebKitContextMenuItem* stock(WebKitContextMenuAction action) {
  return webkit_context_menu_item_new_from_stock_action(action);
}

// The menu as "Action" names ("-" for a separator, "name[...]" for a submenu).
std::string describe(WebKitContextMenu* menu) {
  // Stock actions are written as their enum numbers and a submenu as sub[...], without the action
  // of the item that holds it, so the tests build their expected text with std::to_string. A menu
  // with no items gives an empty string.
  std::string text;
  // The list belongs to the menu, so it is walked but not freed.
  for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    if (!text.empty()) text += " ";
    // Separators are tested first because the last branch would print a number for them as well.
    if (webkit_context_menu_item_is_separator(item)) {
      text += "-";
    } else if (WebKitContextMenu* sub = webkit_context_menu_item_get_submenu(item)) {
      // The recursion shows what is left inside a submenu, so a test can tell a submenu that
      // stayed whole from one that lost items.
      text += "sub[" + describe(sub) + "]";
    } else {
      // An item built from a GAction has no stock action and reports
      // WEBKIT_CONTEXT_MENU_ACTION_CUSTOM, which is the number the submenu test expects inside its
      // brackets.
      text += std::to_string(webkit_context_menu_item_get_stock_action(item));
    }
  }
  return text;
}

// Holds the one full reference webkit_context_menu_new returns and drops it when the test's scope
// ends, including after a failed check.
struct menu_owner {
  WebKitContextMenu* menu = webkit_context_menu_new();
  ~menu_owner() { g_object_unref(menu); }
};

TEST(context_menu, every_stock_action_maps_to_what_it_does) {
  const struct {
    WebKitContextMenuAction action;
    menu_action expected;
  } rows[] = {
      {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, menu_action::other},
      {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW, menu_action::open_in_new_window},
      {WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW, menu_action::open_in_new_window},
      {WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW, menu_action::open_in_new_window},
      {WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW, menu_action::open_in_new_window},
      {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, menu_action::save},
      {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK, menu_action::save},
      {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK, menu_action::save},
      {WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD, menu_action::copy_link_address},
      {WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD, menu_action::copy_link_address},
      {WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD, menu_action::copy_image},
      {WEBKIT_CONTEXT_MENU_ACTION_COPY, menu_action::edit},
      {WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT, menu_action::edit},
      {WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS, menu_action::edit},
      {WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, menu_action::spelling_suggestion},
      {WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING, menu_action::spelling_suggestion},
      {WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT, menu_action::inspect},
      {WEBKIT_CONTEXT_MENU_ACTION_RELOAD, menu_action::other},
      {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, menu_action::other},
      {WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PLAY, menu_action::other},
      {WEBKIT_CONTEXT_MENU_ACTION_CUSTOM, menu_action::other},
  };
  // The action's number is streamed into the failure text, since all rows share this one line and
  // EXPECT_EQ carries on to the next row.
  for (const auto& r : rows) EXPECT_EQ(menu_action_of(r.action), r.expected) << r.action;
}

TEST(context_menu, a_link_menu_keeps_copying_and_inspects_only_with_devtools) {
  // A fresh menu is built on each pass because filter_context_menu edits the menu it is given.
  for (const bool devtools : {false, true}) {
    menu_owner m;
    for (auto action :
         {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
          WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
          WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD})
      webkit_context_menu_append(m.menu, stock(action));
    webkit_context_menu_append(m.menu, webkit_context_menu_item_new_separator());
    webkit_context_menu_append(m.menu, stock(WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT));
    EXPECT_TRUE(filter_context_menu(m.menu, devtools));
    const std::string copy = std::to_string(WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD);
    const std::string inspect = std::to_string(WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT);
    // Opening and saving go in both passes. With devtools the copy item, the separator and the
    // inspect item stay; without them the inspect item goes too, which leaves the separator last,
    // so it is dropped and only the copy item's number remains.
    EXPECT_EQ(describe(m.menu), devtools ? copy + " - " + inspect : copy) << devtools;
  }
}

TEST(context_menu, a_menu_of_navigation_alone_shows_nothing) {
  menu_owner m;
  for (auto action : {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
                      WEBKIT_CONTEXT_MENU_ACTION_STOP, WEBKIT_CONTEXT_MENU_ACTION_RELOAD})
    webkit_context_menu_append(m.menu, stock(action));
  webkit_context_menu_append(m.menu, webkit_context_menu_item_new_separator());
  // The inspect item is there to be removed as well: with devtools off it must not keep the menu
  // alive, nor the separator before it.
  webkit_context_menu_append(m.menu, stock(WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT));
  // The result tells whether anything is left to show, so it is false here and the menu itself
  // ends up empty, with no lone separator.
  EXPECT_FALSE(filter_context_menu(m.menu, false));
  EXPECT_EQ(describe(m.menu), "");
}

TEST(context_menu, submenus_keep_their_own_items_and_go_when_emptied) {
  menu_owner m;
  // Input methods: items without a stock action of their own, under an editing item.
  WebKitContextMenu* methods = webkit_context_menu_new();
  // The action only serves to make an item without a stock action; nothing in the test activates
  // it.
  GSimpleAction* method = g_simple_action_new("method", nullptr);
  webkit_context_menu_append(
      methods, webkit_context_menu_item_new_from_gaction(G_ACTION(method), "X", nullptr));
  // The item keeps its own reference to the action, so the one g_simple_action_new returned is
  // given up here.
  g_object_unref(method);
  // This parent's action maps to menu_action::edit, and that is what saves the submenu: its only
  // child is a custom item, which on its own maps to menu_action::other.
  WebKitContextMenuItem* methods_item = stock(WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS);
  webkit_context_menu_item_set_submenu(methods_item, methods);
  // A submenu of custom items only, under no stock action: nothing the rule shows.
  WebKitContextMenu* other = webkit_context_menu_new();
  GSimpleAction* share = g_simple_action_new("share", nullptr);
  webkit_context_menu_append(
      other, webkit_context_menu_item_new_from_gaction(G_ACTION(share), "S", nullptr));
  g_object_unref(share);

  // Seen as a row, the menu is separator, guess, separator, save image, separator, paste, input
  // methods, Other, separator. Removing the save item leaves two separators together, of which one
  // stays; the first and last separators go because nothing is left outside them. The result is
  // guess, separator, paste, input methods.
  webkit_context_menu_append(m.menu, webkit_context_menu_item_new_separator());
  webkit_context_menu_append(m.menu, stock(WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS));
  webkit_context_menu_append(m.menu, webkit_context_menu_item_new_separator());
  webkit_context_menu_append(m.menu, stock(WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK));
  webkit_context_menu_append(m.menu, webkit_context_menu_item_new_separator());
  webkit_context_menu_append(m.menu, stock(WEBKIT_CONTEXT_MENU_ACTION_PASTE));
  webkit_context_menu_append(m.menu, methods_item);
  // The child is a custom item just like the one under input methods, so the two submenus differ
  // only in their parent: this one has a label and no editing action.
  webkit_context_menu_append(m.menu, webkit_context_menu_item_new_with_submenu("Other", other));
  webkit_context_menu_append(m.menu, webkit_context_menu_item_new_separator());
  EXPECT_TRUE(filter_context_menu(m.menu, false));
  // The input methods stay whole; the custom submenu went; so did the separators left side by
  // side or at the ends.
  EXPECT_EQ(describe(m.menu), std::to_string(WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS) + " - " +
                                  std::to_string(WEBKIT_CONTEXT_MENU_ACTION_PASTE) + " sub[" +
                                  std::to_string(WEBKIT_CONTEXT_MENU_ACTION_CUSTOM) + "]");
}

}  // namespace
}  // namespace mirel::webkit
