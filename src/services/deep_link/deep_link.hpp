// The URL-scheme registration service: registers the configured schemes and turns a command line
// carrying a link of one of them into the link event.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "services/deep_link/scheme_registrar.hpp"
#include "toolkit/plugin.hpp"

namespace mirel::services {

// The event a link goes out as. Its payload is a JSON array of URL strings, though a launch
// carries one link: the name and that shape are what a listener is written against, and the
// shell's listener parses the array and takes its first link.
inline constexpr std::string_view link_event = "deep-link://new-url";

class deep_link final : public toolkit::plugin {
 public:
  deep_link(std::unique_ptr<scheme_registrar> registrar, std::string executable);
  std::string_view name() const override { return "deep-link"; }
  // Reads the schemes from the service's settings section, then handles this process's own
  // command line (a link that started the application is recorded and emitted).
  result<void> initialize(toolkit::app& application, const nlohmann::json* settings) override;
  bool handle_command(toolkit::command_call& call, toolkit::responder& reply) override;

  // Registers every configured scheme; the first failure is returned after trying them all.
  result<void> register_all();
  // Exactly one argument after the program path that parses as a URL of a configured scheme:
  // record it as the current link and emit the link event with a one-element array.
  void handle_cli(const std::vector<std::string>& args);
  const std::optional<std::string>& current() const noexcept { return m_current; }
  const std::vector<std::string>& schemes() const noexcept { return m_schemes; }

 private:
  std::unique_ptr<scheme_registrar> m_registrar;
  std::string m_executable;
  std::vector<std::string> m_schemes;
  std::optional<std::string> m_current;
  toolkit::app* m_app = nullptr;
};

}  // namespace mirel::services
