// The toolkit's own page scripts, compiled in from src/toolkit/js/.
#pragma once

#include <string_view>

namespace mirel::toolkit {

// Installs window.__MIREL_IPC__ in the page's world, before any plugin script.
std::string_view page_bridge_script();
// Runs in the bridge's isolated world and carries requests to the host.
std::string_view bridge_relay_script();

// The isolated script world of the relay and the name of the host's message handler.
inline constexpr std::string_view bridge_world = "mirel-bridge";
inline constexpr std::string_view bridge_handler = "mirel";

}  // namespace mirel::toolkit
