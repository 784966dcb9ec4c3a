// The context-menu rule: what each kind of item does with devtools off and on.
#include "toolkit/context_menu_policy.hpp"

#include <gtest/gtest.h>

namespace mirel::toolkit {
namespace {

// Asks shows_menu_item about each kind of item twice, with devtools off and then on, and compares
// both answers with a table. The inspect row alone differs between the two columns; opening a new
// window, saving and other actions stay hidden either way.
TEST(context_menu_policy, shows_editing_and_copying_and_inspects_only_with_devtools) {
  struct row {
    menu_action action;
    bool without_devtools;
    bool with_devtools;
  };
  const row rows[] = {
      {menu_action::edit, true, true},
      {menu_action::spelling_suggestion, true, true},
      {menu_action::copy_link_address, true, true},
      {menu_action::copy_image, true, true},
      {menu_action::inspect, false, true},
      {menu_action::open_in_new_window, false, false},
      {menu_action::save, false, false},
      {menu_action::other, false, false},
  };
  for (const auto& r : rows) {
    // The action is streamed as its number, so a failure tells which row it came from.
    EXPECT_EQ(shows_menu_item(r.action, false), r.without_devtools) << static_cast<int>(r.action);
    EXPECT_EQ(shows_menu_item(r.action, true), r.with_devtools) << static_cast<int>(r.action);
  }
}

}  // namespace
}  // namespace mirel::toolkit
