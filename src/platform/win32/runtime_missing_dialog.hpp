// Telling the user that the WebView2 runtime is missing.
#pragma once

#include <memory>
#include <string>

#include "toolkit/window_backend.hpp"

namespace mirel::win32 {

// The window backend of a process without the runtime: creating a window shows a task dialog
// (once) and fails with `message`, so start-up ends as a failed main window does. The dialog says
// that the runtime was not found, that it has to be installed (with a link that opens its
// download page in the default browser), and that an installation under another user account is
// not available to this one; it returns once the user has closed it, and shows nothing in a
// window station nobody sees. Main thread only.
std::unique_ptr<toolkit::window_backend> make_runtime_missing_backend(std::string message);

}  // namespace mirel::win32
