// The single-instance service: one running instance per user.
#include "services/single_instance/single_instance.hpp"

#include <cstdio>
#include <string_view>
#include <utility>

#include "services/single_instance/hand_over_bounds.hpp"
#include "toolkit/app.hpp"

namespace mirel::services {

namespace {

// Every channel's launches come through here, so each backend gets the same bounds whatever its
// receiver checked before. What is dropped is said on one line; the launch goes on without it.
bounded_hand_over within_bounds(const std::vector<std::string>& args, std::string_view cwd,
                                std::string_view token) {
  const std::vector<std::string_view> views(args.begin(), args.end());
  auto kept = bound_hand_over({views, cwd, token});
  if (!kept.dropped.empty()) {
    const auto line = describe_dropped(kept.dropped);
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
  }
  return kept;
}

}  // namespace

single_instance::single_instance(second_launch_callback callback,
                                 std::unique_ptr<instance_channel> channel,
                                 std::string working_directory)
    : m_callback(std::move(callback)),
      m_channel(std::move(channel)),
      m_working_directory(std::move(working_directory)) {}

result<void> single_instance::initialize(toolkit::app& application, const nlohmann::json*) {
  // From the claim on, later launches hand over to us, even while the rest of the application is
  // still being built.
  auto role = m_channel->claim(
      application.config().identity.identifier, application.args(), m_working_directory,
      [this, &application](std::vector<std::string> args, std::string cwd, std::string token) {
        auto kept = within_bounds(args, cwd, token);
        launch l{std::move(kept.args), std::move(kept.cwd), std::move(kept.activation_token)};
        if (m_ready)
          deliver(application, std::move(l));
        else
          m_held.push_back(std::move(l));
      });
  if (!role) {
    // The later launch ends here: its status and its one line must not claim a hand-over.
    if (role.err().kind == error_kind::not_handed_over)
      return make_error(describe_not_delivered(role.err().message), error_kind::not_handed_over);
    return role.err();
  }
  // Returning from main rather than exiting here lets the channel close its bus connection in
  // order, instead of tearing the process down under GDBus's worker thread.
  if (*role == instance_channel::role::handed_over) application.exit(0);
  return {};
}

void single_instance::on_ready(toolkit::app& application) {
  m_ready = true;
  auto held = std::move(m_held);
  m_held.clear();
  for (auto& l : held) deliver(application, std::move(l));
}

void single_instance::deliver(toolkit::app& application, launch l) {
  if (!m_callback) return;
  // The focus request that answers this launch takes its token.
  application.handle_launch(std::move(l.token),
                            [&] { m_callback(application, std::move(l.args), std::move(l.cwd)); });
}

}  // namespace mirel::services
