// The page script that tells the host of a press inside a nested frame: its text, its script
// world and its message handler.
#pragma once

#include <string_view>

namespace mirel::webkit {

// Embedded from js/frame_press.js. Runs in frame_press_world in every frame; does something only in
// nested ones.
std::string_view frame_press_script();

inline constexpr std::string_view frame_press_world = "mirel-input";
inline constexpr std::string_view frame_press_handler = "mirel-frame-press";

}  // namespace mirel::webkit
