// The toolkit's own services (app, event, image, menu, path, resources, tray, webview, window).
#pragma once

#include <memory>
#include <vector>

#include "toolkit/plugin.hpp"

namespace mirel::toolkit {

// In the order the toolkit registers them, after the application's plugins.
std::vector<std::unique_ptr<plugin>> make_core_services();

}  // namespace mirel::toolkit
