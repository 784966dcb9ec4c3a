// The contract between the Linux system layer and the window module it loads at run time (a
// webview on GTK, say). The module names its file and entry point in a header of its own, which
// the build hands this layer as MIREL_WINDOW_MODULE_HEADER; that header defines
// MIREL_WINDOW_MODULE_FILE (the module's file name, beside the shell module) and
// MIREL_WINDOW_MODULE_ENTRY (an extern "C" function of the type below).
#pragma once

#include <memory>

#include "common/result.hpp"
#include "toolkit/window_backend.hpp"

namespace mirel::linux_sys {

// Initializes the module's toolkit (a failure, such as no display, is an error) and creates the
// window backend. `module_folder` is the absolute folder the module was loaded from, where it finds
// parts of its own (a web process's extension, say) that it judges as the system layer judged it.
using window_module_entry = result<std::unique_ptr<toolkit::window_backend>> (*)(
    const toolkit::storage_folders& storage, const char* module_folder);

}  // namespace mirel::linux_sys
