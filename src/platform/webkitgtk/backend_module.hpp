// What the Linux system layer needs to find this window module: its file and its entry point
// (platform/linux/window_module.hpp holds the entry's type). The file name agrees with the
// module's OUTPUT_NAME in this folder's CMakeLists.txt.
#pragma once

#define MIREL_WINDOW_MODULE_FILE "libmirel-gtk.so"
#define MIREL_WINDOW_MODULE_ENTRY "mirel_gtk_backend_create"
