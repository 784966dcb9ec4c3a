// Deep links: the setup step, the link listener and the second-launch callback.
#include <cstdio>

#include <nlohmann/json.hpp>

#include "generated/shell_constants.hpp"
#include "lib/shell.hpp"
#include "services/deep_link/deep_link.hpp"
#include "url/url.hpp"

namespace mirel::shell {

std::string in_app_address(std::string_view app_origin, const url& link) {
  std::string address(app_origin);
  address += '/';
  if (const auto query = link.query()) {
    address += '?';
    address += *query;
  }
  if (const auto fragment = link.fragment()) {
    address += '#';
    address += *fragment;
  }
  return address;
}

std::string location_replace_script(std::string_view address) {
  // JSON with every non-ASCII character escaped is a JavaScript string literal that no character
  // of the link can end, line separators included.
  const std::string literal = nlohmann::json(std::string(address))
                                  .dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  return "window.location.replace(" + literal + ");";
}

std::optional<url> first_link(std::string_view payload) {
  const auto parsed = nlohmann::json::parse(payload, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_array() || parsed.empty()) return std::nullopt;
  std::optional<url> first;
  for (const auto& element : parsed) {
    if (!element.is_string()) return std::nullopt;
    auto link = url::parse(element.get<std::string>());
    if (!link) return std::nullopt;
    if (!first) first = std::move(link);
  }
  return first;
}

void deep_link_listener(toolkit::app& application, std::string_view payload) {
  const auto link = first_link(payload);
  if (!link) return;
  toolkit::window* main = application.get_window(generated::main_window_label);
  if (!main) return;
  const auto script = location_replace_script(in_app_address(generated::app_origin, *link));
  (void)main->eval(script);
  // Asked for even when the evaluation failed. A link that a later launch carried gets that
  // launch's activation token with it.
  (void)main->set_focus(application.take_activation_token());
}

result<void> setup_step(toolkit::app& application) {
  // Links may not reach us then; the shell runs all the same, and says why once.
  if (auto* links = application.find_plugin_as<services::deep_link>("deep-link"))
    if (auto registered = links->register_all(); !registered)
      std::fprintf(stderr, "cannot register the link schemes: %s\n",
                   registered.err().message.c_str());
  application.listen(std::string(services::link_event), [&application](std::string_view payload) {
    deep_link_listener(application, payload);
  });
  return {};
}

// The later launch's working directory comes with its arguments, and goes unused: a link is an
// absolute URL, so no argument here is resolved against it. The service hands it to every
// callback all the same, as a callback that opens relative paths would need it.
void second_launch(toolkit::app& application, std::vector<std::string> args, std::string) {
  if (auto* links = application.find_plugin_as<services::deep_link>("deep-link"))
    links->handle_cli(args);
}

}  // namespace mirel::shell
