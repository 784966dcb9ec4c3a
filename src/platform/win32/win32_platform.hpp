// The Windows backend's parts, each a small class behind the neutral interface it serves.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "services/deep_link/scheme_registrar.hpp"
#include "services/notification/notifier.hpp"
#include "services/opener/url_opener.hpp"
#include "services/single_instance/instance_channel.hpp"
#include "toolkit/window_backend.hpp"

namespace mirel::win32 {

// Null when the loop's message window cannot be created.
std::unique_ptr<toolkit::event_loop> make_win32_event_loop();

std::unique_ptr<services::instance_channel> make_pipe_instance_channel();
std::unique_ptr<services::url_opener> make_shell_url_opener();
// Registers schemes under HKEY_CURRENT_USER\<classes> ("Software\Classes" in the shell; tests give
// a key of their own).
std::unique_ptr<services::scheme_registrar> make_registry_scheme_registrar(std::wstring classes);
// Balloons of the notification area, completing through `loop`, which must outlive them.
std::unique_ptr<services::notifier> make_balloon_notifier(toolkit::event_loop& loop);
// Loads WebView2Loader.dll from beside the executable and checks that a runtime is there. The
// page's storage goes to `storage.data` (WebView2 keeps its cache there too).
result<std::unique_ptr<toolkit::window_backend>> load_webview2_backend(
    const toolkit::storage_folders& storage);

}  // namespace mirel::win32
