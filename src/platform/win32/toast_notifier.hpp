// Notifications as Windows toasts, with notification-area balloons where toasts are unavailable.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "services/notification/notifier.hpp"
#include "toolkit/window_backend.hpp"

namespace mirel::win32 {

using notifier_factory = std::function<std::unique_ptr<services::notifier>(toolkit::event_loop&)>;

// Shows toasts for `app_id`, the AppUserModelID that the Start-menu shortcut carries and that the
// process sets for itself at start; completions come through `loop`, which must outlive it.
// Decided at the first notification: when the system has no toasts (no activation factory, as on
// older Windows) or does not know `app_id` (no shortcut carries it), every notification goes to
// the notifier `make_fallback` makes instead.
std::unique_ptr<services::notifier> make_toast_notifier(std::wstring app_id,
                                                        toolkit::event_loop& loop,
                                                        notifier_factory make_fallback);

}  // namespace mirel::win32
