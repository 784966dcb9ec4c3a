// The contract between the executable and the GTK/WebKit backend module it loads at run time.
#pragma once

#include <memory>

#include "common/result.hpp"
#include "toolkit/platform.hpp"

#define MIREL_BACKEND_ENTRY "mirel_gtk_backend_create"

namespace mirel::gtk {

// Initializes GTK (a failure, such as no display, is an error) and creates the backend.
using backend_entry = result<std::unique_ptr<toolkit::window_backend>> (*)(
    const toolkit::configuration& config, const toolkit::storage_folders& storage);

}  // namespace mirel::gtk
