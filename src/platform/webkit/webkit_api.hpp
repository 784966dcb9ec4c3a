// WebKit's UI-process API, from the header the window module that builds this folder names in
// MIREL_WEBKIT_HEADER ("webkit2/webkit2.h" for WebKitGTK 4.1): the module picks the WebKitGTK it
// is built with, and this folder is built with the same.
#pragma once

#ifndef MIREL_WEBKIT_HEADER
#error "MIREL_WEBKIT_HEADER is set by the window module's build"
#endif
#include MIREL_WEBKIT_HEADER
