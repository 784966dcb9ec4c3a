// The shell's web-process extension: the page bridge's channel to the window. Its entry point,
// whose name and type are the WebKitGTK version's, is the window module's; it calls
// install_bridge_channel.
#pragma once

// WebKit's web-process API, from the header the window module names in
// MIREL_WEBKIT_EXTENSION_HEADER ("webkit2/webkit-web-extension.h" for WebKitGTK 4.1).
#ifndef MIREL_WEBKIT_EXTENSION_HEADER
#error "MIREL_WEBKIT_EXTENSION_HEADER is set by the window module's build"
#endif
#include MIREL_WEBKIT_EXTENSION_HEADER

namespace mirel::webkit {

// Gives every top-level document of this web process the channel. Called once, when WebKit
// loads the extension.
void install_bridge_channel();

}  // namespace mirel::webkit
