// The system URL opener service: opens addresses with the default handler, and (with link-click
// interception on) keeps links meant for a new window from navigating inside the page.
#pragma once

#include <memory>

#include "services/opener/launch_throttle.hpp"
#include "services/opener/url_opener.hpp"
#include "toolkit/plugin.hpp"

namespace mirel::services {

class opener final : public toolkit::plugin {
 public:
  opener(bool intercept_link_clicks, std::unique_ptr<url_opener> backend,
         launch_throttle::now_function now = &launch_throttle::clock::now);
  std::string_view name() const override { return "opener"; }
  std::vector<toolkit::init_script> init_scripts() const override;
  bool handle_command(toolkit::command_call& call, toolkit::responder& reply) override;

  // Opens `target` with the desktop's default handler for its scheme. What the user asked for
  // (by the attribution the navigation carries) opens, once per press; otherwise a burst of
  // requests opens at most its first, the same address again within a few seconds opens nothing,
  // and only a few open per minute (each refusal is an error). An unknown gesture counts as none.
  result<void> open_url(const url& target, toolkit::attribution by);

 private:
  bool m_intercept;
  std::unique_ptr<url_opener> m_backend;
  launch_throttle m_throttle;
};

}  // namespace mirel::services
