// The single-instance service: one running instance per user.
#include "services/single_instance/single_instance.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "toolkit/app.hpp"

namespace mirel::services {

namespace {

std::string current_directory() {
  std::string buffer(4096, '\0');
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  return buffer;
}

}  // namespace

single_instance::single_instance(second_launch_callback callback,
                                 std::unique_ptr<instance_channel> channel,
                                 process_exit exit_process)
    : m_callback(std::move(callback)),
      m_channel(std::move(channel)),
      m_exit(std::move(exit_process)) {}

result<void> single_instance::initialize(toolkit::app& application, const nlohmann::json*) {
  auto role = m_channel->claim(
      application.config().identity.identifier, application.args(), current_directory(),
      [this, &application](std::vector<std::string> args, std::string cwd, std::string token) {
        if (!m_callback) return;
        // A focus request made while the launch is handled presents the window with its token.
        application.with_activation_token(
            token, [&] { m_callback(application, std::move(args), std::move(cwd)); });
      });
  if (!role) return role.err();
  if (*role == instance_channel::role::handed_over) m_exit(0);
  return {};
}

std::unique_ptr<toolkit::plugin> make_single_instance(second_launch_callback callback) {
  return std::make_unique<single_instance>(std::move(callback), make_instance_channel(),
                                           [](int status) { std::exit(status); });
}

}  // namespace mirel::services
