// The toolkit's own page scripts, compiled in from src/toolkit/js/.
#pragma once

#include <string_view>

namespace mirel::toolkit {

// Installs window.__MIREL_IPC__ in the page's world, before any plugin script. It talks to the
// backend's relay (each backend keeps its own, with its engine) through DOM events.
std::string_view page_bridge_script();

}  // namespace mirel::toolkit
