// The WebKit relay between the page-side bridge and the host: its script, the script world it
// runs in and the name of the host's message handler it reaches.
#pragma once

#include <string_view>

namespace mirel::gtk {

// Embedded from js/webkit_relay.js. Runs in relay_world, top-level documents only: the only script
// that can reach the host's message handler.
std::string_view webkit_relay_script();

// The relay's isolated script world, and the handler registered in it alone.
inline constexpr std::string_view relay_world = "mirel-bridge";
inline constexpr std::string_view relay_handler = "mirel";

}  // namespace mirel::gtk
