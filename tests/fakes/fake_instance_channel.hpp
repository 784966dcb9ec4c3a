// An instance_channel that records the claim, answers with a fixed role, and can deliver later
// launches at the very moment of the claim.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "services/single_instance/instance_channel.hpp"

namespace mirel::testing {

// What the channel was asked; outlives the channel, which the application owns.
struct channel_log {
  std::string claimed_id;
  std::vector<std::string> claimed_args;
  std::string claimed_cwd;
  services::instance_channel::launch_handler handler;
  // Later launches (argument list, working directory) that arrive as the claim succeeds, before
  // the claim returns: the earliest moment a primary can receive one.
  std::vector<std::pair<std::vector<std::string>, std::string>> launches_at_claim;
  // When set, the claim fails with it.
  std::optional<error> fails_with;
};

class fake_instance_channel final : public services::instance_channel {
 public:
  fake_instance_channel(role r, std::shared_ptr<channel_log> log)
      : m_role(r), m_log(std::move(log)) {}
  result<role> claim(std::string_view app_id, const std::vector<std::string>& args,
                     std::string_view cwd, launch_handler on_launch) override {
    m_log->claimed_id = std::string(app_id);
    m_log->claimed_args = args;
    m_log->claimed_cwd = std::string(cwd);
    m_log->handler = std::move(on_launch);
    if (m_log->fails_with) return *m_log->fails_with;
    if (m_role == role::primary)
      for (const auto& [launch_args, launch_cwd] : m_log->launches_at_claim)
        m_log->handler(launch_args, launch_cwd, "");
    return m_role;
  }

 private:
  role m_role;
  std::shared_ptr<channel_log> m_log;
};

}  // namespace mirel::testing
