// How instances of the application find each other: one primary per user, later launches hand over.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace mirel::services {

class instance_channel {
 public:
  enum class role { primary, handed_over };
  // `activation_token` is the desktop's token for the later launch (XDG_ACTIVATION_TOKEN on
  // Wayland, DESKTOP_STARTUP_ID on X11), empty when it was started without one.
  using launch_handler = std::function<void(std::vector<std::string> args, std::string cwd,
                                            std::string activation_token)>;

  virtual ~instance_channel() = default;
  // Main thread. Claims the primary role for `app_id`, atomically against racing launches. When
  // another instance holds it, hands `args`, `cwd` and the launch's activation token to it and
  // returns handed_over; `on_launch`
  // then never runs. As primary, `on_launch` runs on the main thread for each later launch, which
  // any program of the user can forge: a channel keeps a launch within bound_hand_over's limits
  // before code of its own uses it, and the service bounds it again for every channel.
  virtual result<role> claim(std::string_view app_id, const std::vector<std::string>& args,
                             std::string_view cwd, launch_handler on_launch) = 0;
};

}  // namespace mirel::services
