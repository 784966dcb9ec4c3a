// Which context-menu items the shell shows, one rule for every webview: editing and spelling,
// copying a link's address or an image; nothing that opens a second window, saves or downloads,
// and inspecting only where the window's devtools are on.
#pragma once

namespace mirel::toolkit {

// What an item does, in words both webviews' menus can be mapped to. A backend maps each of its
// webview's items to one of these and keeps an item only when `shows_menu_item` says so.
enum class menu_action {
  edit,                 // cut, copy, paste, delete, select all, undo, redo, input methods
  spelling_suggestion,  // a suggested word, ignore, learn; the spelling options
  copy_link_address,
  copy_image,
  inspect,
  open_in_new_window,  // a link, image, frame or media in a second window
  save,                // the page, a link, an image or media saved or downloaded
  other,               // anything else a webview adds: navigation, reload, print, share, search
};

constexpr bool shows_menu_item(menu_action action, bool devtools) {
  switch (action) {
    case menu_action::edit:
    case menu_action::spelling_suggestion:
    case menu_action::copy_link_address:
    case menu_action::copy_image:
      return true;
    case menu_action::inspect:
      return devtools;
    case menu_action::open_in_new_window:
    case menu_action::save:
    case menu_action::other:
      return false;
  }
  return false;
}

}  // namespace mirel::toolkit
