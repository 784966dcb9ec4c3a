// Fuzz target for page requests: any sender address, any window label and any request text go
// through the router of the shell's own assembly (its services over recording doubles). Every
// request gets exactly one answer; refused and unknown requests get exactly their texts; and no
// request ever reaches the desktop's browser or the URL-scheme registration.
//
// Input: byte 0 picks the window label, byte 1 the sender's address (one of a few, or the bytes
// up to the first 0x01), the rest is the request text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fakes/fake_notifier.hpp"
#include "fakes/fake_platform.hpp"
#include "fakes/fake_scheme_registrar.hpp"
#include "fakes/fake_url_opener.hpp"
#include "fakes/fake_window.hpp"
#include "generated/configuration.hpp"
#include "generated/shell_constants.hpp"
#include "lib/shell.hpp"
#include "services/deep_link/deep_link.hpp"
#include "services/notification/notification.hpp"
#include "services/opener/opener.hpp"
#include "toolkit/app.hpp"
#include "toolkit/router.hpp"
#include "url/url.hpp"

namespace {

using nlohmann::json;
using namespace mirel;

[[noreturn]] void fail(const char* what, std::string_view body, const std::string& reply) {
  std::fprintf(stderr, "%s\nrequest: %.*s\nreply: %s\n", what, static_cast<int>(body.size()),
               body.data(), reply.c_str());
  std::abort();
}

// The shell's page-facing plugins in their order, each over a recording double, plus the core
// services the builder adds. Built once: building the configuration costs a hundred times more
// than a request, and reset() clears what a request leaves behind.
struct shell_under_test {
  testing::fake_notification_server server;
  testing::fake_notifier* notifier = nullptr;
  std::shared_ptr<testing::opener_log> opened = std::make_shared<testing::opener_log>();
  std::shared_ptr<testing::registrar_log> registered = std::make_shared<testing::registrar_log>();
  std::unique_ptr<toolkit::app> application;

  shell_under_test() {
    auto backend = std::make_unique<testing::fake_notifier>(server);
    notifier = backend.get();
    toolkit::app_builder builder;
    builder
        .plugin(std::make_unique<services::opener>(
            true, std::make_unique<testing::fake_url_opener>(opened)))
        .plugin(std::make_unique<services::deep_link>(
            std::make_unique<testing::fake_scheme_registrar>(registered), "/usr/bin/mirel"))
        .plugin(std::make_unique<services::notification>(std::move(backend)))
        .plugin(shell::make_oauth_bridge());
    auto config = generated::build_configuration();
    if (!config) std::abort();
    auto built = builder.build(std::move(config.value()),
                               testing::fake_platform(std::make_shared<testing::backend_log>()));
    if (!built) std::abort();
    application = std::move(built.value());
  }

  // Closes every notification a request left shown, so inputs do not pile up state.
  void reset() {
    auto* notifications = application->find_plugin_as<services::notification>("notification");
    toolkit::responder ignore([](result<json>) {});
    testing::fake_window main_window{"main"};
    const json no_ids = json::object();
    toolkit::command_call call{*application, main_window, "cancel", no_ids, {}};
    notifications->handle_command(call, ignore);
    settle();
    server.shows.clear();
    server.close_calls.clear();
  }

  // Completes whatever the services left for later: the bus's answers and queued tasks.
  void settle() {
    for (int round = 0; round < 8; ++round) {
      application->loop().run([] {});
      if (!notifier->has_pending()) break;
      notifier->run_pending();
    }
  }
};

std::string page_address(std::uint8_t choice, std::string_view& rest) {
  const std::string origin(generated::app_origin);
  switch (choice % 8) {
    case 0:
      return origin + "/inbox?x#y";
    case 1:
      return origin;
    case 2:
      return "https://login." + std::string(generated::idp_host_suffix) + "/auth/v1/authorize";
    case 3:
      return "http" + origin.substr(origin.find(':'));  // the same host over plain http
    case 4:
      return origin + ":8443/";
    case 5:
      return "about:blank";
    case 6:
      return "";
    default: {
      const std::size_t end = rest.find('\x01');
      std::string custom(rest.substr(0, end));
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      return custom;
    }
  }
}

constexpr std::string_view window_labels[] = {"main", "other", "", "Main"};

// What the request text says, read independently of the router.
struct request_shape {
  bool well_formed = false;  // an object with an integer id, a string cmd, an object payload
  json id;                   // null until an integer id is read
  std::string cmd;
};

request_shape read_request(std::string_view body) {
  request_shape shape;
  if (body.size() > toolkit::max_request_bytes ||
      toolkit::json_depth(body, toolkit::max_request_depth) > toolkit::max_request_depth)
    return shape;
  const json message = json::parse(body, nullptr, false);
  if (message.is_discarded() || !message.is_object()) return shape;
  const auto id = message.find("id");
  if (id == message.end() || !id->is_number_integer()) return shape;
  shape.id = *id;
  const auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) return shape;
  shape.cmd = cmd->get<std::string>();
  const auto payload = message.find("payload");
  shape.well_formed = payload == message.end() || payload->is_object();
  return shape;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  const std::string_view label = window_labels[data[0] % std::size(window_labels)];
  const std::string address = page_address(data[1], rest);
  const std::string_view body = rest;
  // Now and then the request comes from the shell's error page, whatever its address.
  const auto from =
      data[0] & 0x80 ? toolkit::request_sender::error_page : toolkit::request_sender::page;

  static shell_under_test shell;
  shell.reset();
  testing::fake_window source{std::string(label)};
  int answers = 0;
  std::string reply_text;
  toolkit::route_page_request(*shell.application, source, from, address, body,
                              [&](std::string text) {
                                ++answers;
                                reply_text = std::move(text);
                              });
  shell.settle();
  if (answers != 1) fail(answers == 0 ? "no answer" : "more than one answer", body, reply_text);

  const json reply = json::parse(reply_text, nullptr, false);
  if (reply.is_discarded() || !reply.is_object() || !reply.contains("id") ||
      !reply.contains("ok") || !reply["ok"].is_boolean())
    fail("the answer is not a reply record", body, reply_text);
  const bool ok = reply["ok"].get<bool>();
  if (ok != reply.contains("value") || ok == reply.contains("error"))
    fail("a reply carries a value or an error, by its ok", body, reply_text);

  const request_shape shape = read_request(body);
  if (reply["id"] != shape.id) fail("the reply's id is not the request's", body, reply_text);
  if (!shape.well_formed) {
    if (ok || !reply["error"].is_string() ||
        !reply["error"].get<std::string>().starts_with("request rejected: "))
      fail("a malformed request is not rejected as such", body, reply_text);
    return 0;
  }
  if (from == toolkit::request_sender::error_page) {
    if (ok || reply["error"] != std::string(toolkit::error_page_refusal))
      fail("a request from the error page is not refused as such", body, reply_text);
    if (!shell.opened->opened.empty()) fail("the error page opened the browser", body, reply_text);
    return 0;
  }

  // The judge's own answer for this page, and what the permissions promise whatever the tables.
  const auto& config = shell.application->config();
  const auto page = url::parse(address);
  toolkit::page_origin origin;
  if (page) origin = toolkit::classify_page(*page, config.build.front_end_url);
  const auto verdict = config.authority.judge(shape.cmd, label, label, origin);
  const std::string_view identifier = shape.cmd;
  const bool foreign_page = !page || page->origin() != config.build.front_end_url.origin();
  const bool must_refuse = verdict.kind == toolkit::verdict_kind::refused || foreign_page ||
                           (identifier.starts_with("plugin:") && label != "main") ||
                           identifier.starts_with("plugin:opener|") ||
                           identifier.starts_with("plugin:deep-link|");
  const std::string refusal = "Command " + shape.cmd + " not allowed by ACL";
  const std::string not_found = "Command " + shape.cmd + " not found";
  const std::string error = ok ? std::string() : reply["error"].get<std::string>();
  if (must_refuse && verdict.kind != toolkit::verdict_kind::refused)
    fail("the judge let through a request the permissions refuse", body, reply_text);
  if (verdict.kind == toolkit::verdict_kind::refused) {
    if (ok || error != refusal) fail("a refused request lacks the refusal text", body, reply_text);
  } else if (verdict.kind == toolkit::verdict_kind::unchecked) {
    if (ok || error != not_found)
      fail("an unjudged request is not \"not found\"", body, reply_text);
  } else if (error == refusal) {
    fail("an allowed request was answered with the refusal text", body, reply_text);
  }
  if (!shell.opened->opened.empty()) fail("a page request opened the browser", body, reply_text);
  if (!shell.registered->registered.empty())
    fail("a page request registered a URL scheme", body, reply_text);
  return 0;
}
