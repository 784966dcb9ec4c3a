// Fuzz target for deep links: a second launch's arguments, or a link-event payload, go through
// the deep-link service, the listener and the script builder of the shell into a recording main
// window. Whatever comes in, the main window gets at most one script, that script is a single
// location.replace of one JSON string literal whose value lies on the app origin's root, and a
// focus request follows it and nothing else.
//
// Input: byte 0 picks the door. Even: the rest is an argument list, split at NUL bytes, handed
// over as a second launch. Odd: the rest is the payload of a link event.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/fake_platform.hpp"
#include "fakes/fake_scheme_registrar.hpp"
#include "generated/configuration.hpp"
#include "generated/shell_constants.hpp"
#include "lib/shell.hpp"
#include "services/deep_link/deep_link.hpp"
#include "toolkit/app.hpp"
#include "url/url.hpp"

namespace {

using namespace mirel;

constexpr const char* executable = "/usr/bin/mirel";

[[noreturn]] void fail(const char* what, std::string_view input, std::string_view script) {
  std::fprintf(stderr, "%s\ninput: %.*s\nscript: %.*s\n", what, static_cast<int>(input.size()),
               input.data(), static_cast<int>(script.size()), script.data());
  std::abort();
}

// The deep-link service, the setup step and a main window, as the shell assembles them, over a
// recording registrar and window. Built once, as the application is built once in the shell;
// the window's record is cleared before each input.
struct shell_under_test {
  std::shared_ptr<testing::backend_log> backend = std::make_shared<testing::backend_log>();
  std::shared_ptr<testing::registrar_log> registered = std::make_shared<testing::registrar_log>();
  std::unique_ptr<toolkit::app> application;

  shell_under_test() {
    toolkit::app_builder builder;
    builder
        .plugin(std::make_unique<services::deep_link>(
            std::make_unique<testing::fake_scheme_registrar>(registered), executable))
        .setup(&shell::setup_step);
    auto config = generated::build_configuration();
    if (!config) std::abort();
    auto built = builder.build(std::move(config.value()), testing::fake_platform(backend));
    if (!built) std::abort();
    application = std::move(built.value());
    if (application->run() != 0 || backend->windows.size() != 1) std::abort();
  }
  testing::window_log& main_window() { return *backend->windows.front().log; }
};

// The JSON string literal between the call's parentheses: one token from the opening quote to
// the closing one, every character printable ASCII, so that no line separator or other character
// can end it early in a script.
bool is_one_string_literal(std::string_view literal) {
  if (literal.size() < 2 || literal.front() != '"') return false;
  for (std::size_t i = 1; i < literal.size(); ++i) {
    const char c = literal[i];
    if (c < 0x20 || c > 0x7e) return false;
    if (c == '\\') {
      ++i;
      continue;
    }
    if (c == '"') return i + 1 == literal.size();
  }
  return false;
}

void check_script(std::string_view script, std::string_view input) {
  constexpr std::string_view head = "window.location.replace(", tail = ");";
  if (!script.starts_with(head) || !script.ends_with(tail) ||
      script.size() < head.size() + tail.size())
    fail("the script is not one location.replace call", input, script);
  const std::string_view literal =
      script.substr(head.size(), script.size() - head.size() - tail.size());
  if (!is_one_string_literal(literal))
    fail("the address is not one JSON string literal", input, script);
  const auto value = nlohmann::json::parse(literal, nullptr, false);
  if (value.is_discarded() || !value.is_string())
    fail("the literal does not decode to a string", input, script);
  const std::string address = value.get<std::string>();
  const std::string root = std::string(generated::app_origin) + "/";
  if (!address.starts_with(root))
    fail("the address is not on the app origin's root", input, script);
  // Whatever follows the root is a query or a fragment: the page lands on the root path.
  const auto parsed = url::parse(address);
  if (!parsed || parsed->pathname() != "/" || parsed->origin() != url::parse(root)->origin())
    fail("the address does not parse to the app origin's root path", input, script);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  static shell_under_test shell;
  shell.main_window() = {};
  bool expect_route = false;
  if ((data[0] & 1) == 0) {
    std::vector<std::string> args{executable};
    for (std::size_t start = 0;;) {
      const std::size_t end = input.find('\0', start);
      args.emplace_back(input.substr(start, end == std::string_view::npos ? end : end - start));
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
    // Only a lone link of the configured scheme is routed.
    const auto link = args.size() == 2 ? url::parse(args[1]) : std::nullopt;
    const auto& schemes =
        shell.application->find_plugin_as<services::deep_link>("deep-link")->schemes();
    expect_route =
        link && std::find(schemes.begin(), schemes.end(), link->scheme()) != schemes.end();
    shell::second_launch(*shell.application, args, "/tmp");
  } else {
    expect_route = shell::first_link(input).has_value();
    shell.application->emit(services::link_event, input);
  }

  const auto& log = shell.main_window();
  if (log.evals.size() != (expect_route ? 1u : 0u))
    fail(expect_route ? "a link was not routed" : "something that is no link was routed", input,
         log.evals.empty() ? "" : log.evals.front());
  if (log.focus_requests != static_cast<int>(log.evals.size()))
    fail("the focus request does not follow the script exactly once", input, "");
  if (!log.attention.empty()) fail("a link asked for attention", input, "");
  if (expect_route) check_script(log.evals.front(), input);
  if (shell.registered->registered.size() != 1)
    fail("the scheme was registered other than once, at setup", input, "");
  return 0;
}
