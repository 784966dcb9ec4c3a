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
  // `working_directory` is this launch's, handed over with its command line.
  single_instance(second_launch_callback callback, std::unique_ptr<instance_channel> channel,
                  std::string working_directory);
  std::string_view name() const override { return "single-instance"; }
  // Settles the question before any other plugin initializes: a later launch hands its command
  // line over and ends start-up here, so that the process exits with status 0.
  result<void> initialize(toolkit::app& application, const nlohmann::json* settings) override;
  // Later launches that came in while the application was still starting were held back: their
  // callback would have run before anything listens for what they carry. They go now, in order.
  void on_ready(toolkit::app& application) override;

 private:
  struct launch {
    std::vector<std::string> args;
    std::string cwd;
    std::string token;  // the desktop's activation token for this launch, or empty
  };
  void deliver(toolkit::app& application, launch l);

  second_launch_callback m_callback;
  std::unique_ptr<instance_channel> m_channel;
  std::string m_working_directory;
  bool m_ready = false;
  std::vector<launch> m_held;
};

}  // namespace mirel::services
