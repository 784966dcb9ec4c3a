// Desktop notifications over org.freedesktop.Notifications on a D-Bus message bus.
#pragma once

#include <memory>
#include <string>

#include "services/notification/notifier.hpp"

namespace mirel::linux_sys {

// Talks to the notification server on the bus at `bus_address` (a D-Bus address such as
// "unix:path=..."), or on the session bus when it is empty. The bus is reached on first use, so
// a desktop without one only fails the notifications themselves.
std::unique_ptr<services::notifier> make_dbus_notifier(std::string bus_address);

}  // namespace mirel::linux_sys
