// The web-process extension's entry point, as WebKitGTK 4.1 names it.
#include "platform/webkit/extension/bridge_extension.hpp"

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*) {
  mirel::webkit::install_bridge_channel();
}
