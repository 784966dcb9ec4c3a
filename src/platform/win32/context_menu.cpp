// WebView2's default context menus kept to the rule both webviews follow: WebView2 names each
// item; the item goes unless the rule shows what it does.
#include <WebView2.h>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "platform/win32/com.hpp"
#include "platform/win32/webview2_settings.hpp"

namespace mirel::win32 {

namespace {

using toolkit::menu_action;

// A name mapped to `other` gets the same answer as one not listed, so those rows change nothing in
// the result.
constexpr std::array<std::pair<std::wstring_view, menu_action>, 29> known_items{{
    {L"cut", menu_action::edit},
    {L"copy", menu_action::edit},
    {L"paste", menu_action::edit},
    {L"pasteAndMatchStyle", menu_action::edit},
    {L"selectAll", menu_action::edit},
    {L"undo", menu_action::edit},
    {L"redo", menu_action::edit},
    {L"emoji", menu_action::edit},  // the system's emoji panel, an input method
    {L"spellCheck", menu_action::spelling_suggestion},
    {L"copyLinkLocation", menu_action::copy_link_address},
    {L"copyImage", menu_action::copy_image},
    {L"copyImageLocation", menu_action::copy_image},
    {L"inspectElement", menu_action::inspect},
    {L"openLinkInNewWindow", menu_action::open_in_new_window},
    {L"saveAs", menu_action::save},
    {L"saveLinkAs", menu_action::save},
    {L"saveImageAs", menu_action::save},
    {L"saveMediaAs", menu_action::save},
    {L"saveFrameAs", menu_action::save},
    {L"back", menu_action::other},
    {L"forward", menu_action::other},
    {L"reload", menu_action::other},
    {L"print", menu_action::other},
    {L"share", menu_action::other},
    {L"webCapture", menu_action::other},
    {L"createQrCode", menu_action::other},
    {L"copyLinkToHighlight", menu_action::other},
    {L"extension", menu_action::other},
    {L"custom", menu_action::other},
}};

// A null item or a failed get_Kind counts as no separator, so such an entry is treated as an
// ordinary item.
bool is_separator(ICoreWebView2ContextMenuItem* item) {
  COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind = COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND;
  return item && SUCCEEDED(item->get_Kind(&kind)) &&
         kind == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR;
}

// A failed count reads as 0: the loops then do nothing, a submenu is removed as empty, and a
// top-level menu is not shown at all.
UINT32 count_of(ICoreWebView2ContextMenuItemCollection* items) {
  UINT32 count = 0;
  return SUCCEEDED(items->get_Count(&count)) ? count : 0;
}

// Removes what the rule refuses, in submenus too (a submenu left empty goes), then the
// separators that no longer separate anything.
void keep_allowed(ICoreWebView2ContextMenuItemCollection* items, bool devtools) {
  // Runs from the end because a removal shifts only the later indexes: taking out index 2 of 4
  // moves the old 3 to 2, already visited, and leaves 1 and 0 in place.
  for (UINT32 i = count_of(items); i-- > 0;) {
    com_ptr<ICoreWebView2ContextMenuItem> item;
    // Separators wait for the second pass, since whether one is still needed depends on which
    // items survive this one.
    if (FAILED(items->GetValueAtIndex(i, item.out())) || !item || is_separator(item.get()))
      continue;
    co_text name;
    if (FAILED(item->get_Name(name.out())))
      (void)name.release();  // a failed call may leave anything
    // A missing name becomes an empty one, as a string view cannot be built from null; an item
    // without a readable name is thus judged like any unlisted item.
    if (!toolkit::shows_menu_item(menu_action_of(name.get() ? name.get() : L""), devtools)) {
      items->RemoveValueAtIndex(i);
      // Index i now means another item or none, so the submenu step must not run for it.
      continue;
    }
    COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind = COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND;
    com_ptr<ICoreWebView2ContextMenuItemCollection> children;
    // A submenu's own entry has passed the rule by now, but that does not vouch for its children,
    // which are judged one by one.
    if (SUCCEEDED(item->get_Kind(&kind)) && kind == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SUBMENU &&
        SUCCEEDED(item->get_Children(children.out())) && children) {
      // The recursion also drops the child's stray separators, so a submenu left with nothing but
      // separators counts as empty below.
      keep_allowed(children.get(), devtools);
      if (count_of(children.get()) == 0) items->RemoveValueAtIndex(i);
    }
  }
  // Built from the collection as it stands after the removals, with one entry per index even when
  // a fetch fails, so that positions here are positions in the menu.
  std::vector<bool> separators;
  for (UINT32 i = 0, n = count_of(items); i < n; ++i) {
    com_ptr<ICoreWebView2ContextMenuItem> item;
    separators.push_back(SUCCEEDED(items->GetValueAtIndex(i, item.out())) &&
                         is_separator(item.get()));
  }
  const auto drop = separators_to_drop(separators);
  // Highest index first, so that the remaining ones stay valid.
  for (auto it = drop.rbegin(); it != drop.rend(); ++it)
    items->RemoveValueAtIndex(static_cast<UINT32>(*it));
}

}  // namespace

// The match is exact and case-sensitive. A name the table lacks falls to `other`, so an unfamiliar
// item is left to the rule's answer for that action.
menu_action menu_action_of(std::wstring_view name) {
  for (const auto& [known, action] : known_items)
    if (known == name) return action;
  return menu_action::other;
}

// Drops leading, trailing and repeated separators, keeping the first of each run. For separator,
// item, separator, separator, item, separator it returns 0, 3 and 5, which leaves item, separator,
// item.
std::vector<std::size_t> separators_to_drop(const std::vector<bool>& is_separator) {
  std::vector<std::size_t> drop;
  bool item_before = false;
  std::optional<std::size_t> held;  // a separator that stays only if an item follows it
  for (std::size_t i = 0; i < is_separator.size(); ++i) {
    if (!is_separator[i]) {
      item_before = true;
      held.reset();
    } else if (!item_before || held) {
      drop.push_back(i);
    } else {
      held = i;
    }
  }
  if (held) drop.push_back(*held);
  // The held index is added last but may be smaller than one already dropped: item, separator,
  // separator gives 2, then 1. The caller's reverse walk needs ascending order.
  std::sort(drop.begin(), drop.end());
  return drop;
}

// False when the runtime lacks this interface or refuses the handler; no menu is filtered then.
// `webview` must not be null.
bool filter_context_menus(ICoreWebView2* webview, bool devtools) {
  com_ptr<ICoreWebView2_11> menus;
  if (FAILED(
          webview->QueryInterface(IID_ICoreWebView2_11, reinterpret_cast<void**>(menus.out()))) ||
      !menus)
    return false;
  // The handler captures only a copy of `devtools`, so it depends on no object's lifetime.
  // WebView2 holds its own reference, and ours goes on return.
  auto requested = make_callback<ICoreWebView2ContextMenuRequestedEventHandler, ICoreWebView2*,
                                 ICoreWebView2ContextMenuRequestedEventArgs*>(
      IID_ICoreWebView2ContextMenuRequestedEventHandler,
      [devtools](ICoreWebView2*, ICoreWebView2ContextMenuRequestedEventArgs* args) {
        com_ptr<ICoreWebView2ContextMenuItemCollection> items;
        if (!args || FAILED(args->get_MenuItems(items.out())) || !items) return S_OK;
        keep_allowed(items.get(), devtools);
        // Nothing left to offer: no empty menu either.
        if (count_of(items.get()) == 0) args->put_Handled(TRUE);
        return S_OK;
      });
  EventRegistrationToken token{};
  return SUCCEEDED(menus->add_ContextMenuRequested(requested.get(), &token));
}

}  // namespace mirel::win32
