// The single-instance service: one running instance per user.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "services/single_instance/instance_channel.hpp"
#include "toolkit/plugin.hpp"

namespace mirel::services {

// Called in the running instance for every later launch, on the main thread.
using second_launch_callback =
    std::function<void(toolkit::app&, std::vector<std::string> args, std::string cwd)>;

class single_instance final : public toolkit::plugin {
 public:
  using process_exit = std::function<void(int status)>;

  single_instance(second_launch_callback callback, std::unique_ptr<instance_channel> channel,
                  process_exit exit_process);
  std::string_view name() const override { return "single-instance"; }
  // Settles the question before any other plugin initializes: a later launch hands its command
  // line over and ends the process with status 0 here.
  result<void> initialize(toolkit::app& application, const nlohmann::json* settings) override;

 private:
  second_launch_callback m_callback;
  std::unique_ptr<instance_channel> m_channel;
  process_exit m_exit;
};

// The service as the shell registers it: the platform's channel, and std::exit for hand-over.
std::unique_ptr<toolkit::plugin> make_single_instance(second_launch_callback callback);

}  // namespace mirel::services
