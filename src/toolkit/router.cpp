// Page→host requests: decode, judge, route to a service, answer.
#include "toolkit/router.hpp"

#include <exception>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "toolkit/app.hpp"
#include "url/url.hpp"

namespace mirel::toolkit {

using nlohmann::json;

int json_depth(std::string_view text, int limit) {
  int depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"')
      in_string = true;
    else if (c == '[' || c == '{') {
      if (++depth > deepest) deepest = depth;
      if (deepest > limit) return deepest;
    } else if (c == ']' || c == '}')
      --depth;
  }
  return deepest;
}

namespace {

std::string reply_text(const json& id, const result<json>& r) {
  json reply = {{"id", id}, {"ok", r.ok()}};
  if (r.ok())
    reply["value"] = r.value();
  else
    reply["error"] = r.err().message;
  // Replacement keeps a service's odd bytes from turning an answer into an exception.
  return reply.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

void route_page_request(app& application, window& source, request_sender from,
                        std::string_view page_address, std::string_view body, page_answer answer) {
  auto fail = [&](const json& id, std::string message) {
    answer(reply_text(id, make_error(std::move(message))));
  };
  // Size and depth are checked on the raw text: the decoder would otherwise spend memory and
  // stack on whatever a page chose to send.
  if (body.size() > max_request_bytes)
    return fail(nullptr,
                "request rejected: larger than " + std::to_string(max_request_bytes) + " bytes");
  if (json_depth(body, max_request_depth) > max_request_depth)
    return fail(nullptr, "request rejected: nested deeper than " +
                             std::to_string(max_request_depth) + " levels");
  json message = json::parse(body, nullptr, false);
  if (message.is_discarded()) return fail(nullptr, "request rejected: not valid JSON");
  if (!message.is_object()) return fail(nullptr, "request rejected: not a JSON object");
  const auto id_it = message.find("id");
  if (id_it == message.end() || !id_it->is_number_integer())
    return fail(nullptr, "request rejected: \"id\" must be an integer");
  const json id = *id_it;
  if (from == request_sender::error_page) return fail(id, std::string(error_page_refusal));
  const auto cmd_it = message.find("cmd");
  if (cmd_it == message.end() || !cmd_it->is_string())
    return fail(id, "request rejected: \"cmd\" must be a string");
  const std::string identifier = cmd_it->get<std::string>();
  json payload = json::object();
  if (const auto p = message.find("payload"); p != message.end()) {
    if (!p->is_object()) return fail(id, "request rejected: \"payload\" must be an object");
    payload = std::move(*p);
  }

  const auto page = url::parse(page_address);
  // A document without a parsable address is judged as a remote page that matches no pattern.
  page_origin origin;
  if (page) origin = classify_page(*page, application.config().build.front_end_url);
  // Each window has one webview, labelled as the window.
  const auto verdict =
      application.config().authority.judge(identifier, source.label(), source.label(), origin);
  if (verdict.kind == verdict_kind::refused)
    return fail(id, "Command " + identifier + " not allowed by ACL");
  const std::string not_found = "Command " + identifier + " not found";
  // The application has no commands of its own, so an unjudged request finds nothing.
  if (verdict.kind == verdict_kind::unchecked) return fail(id, not_found);

  constexpr std::string_view prefix = "plugin:";
  if (!identifier.starts_with(prefix)) return fail(id, not_found);
  const std::string_view rest = std::string_view(identifier).substr(prefix.size());
  const auto bar = rest.find('|');
  if (bar == std::string_view::npos) return fail(id, not_found);
  plugin* target = application.find_plugin(rest.substr(0, bar));
  if (!target) return fail(id, not_found);

  // The answer moves into the responder: the one wrapper on its way back.
  responder reply(
      [answer = std::move(answer), id](result<json> r) mutable { answer(reply_text(id, r)); });
  command_call call{application, source, rest.substr(bar + 1), payload, verdict.grants};
  // This runs under a C signal handler of the webview: an exception must not unwind through it.
  // A service that throws on an argument record it did not expect fails that one request.
  try {
    if (!target->handle_command(call, reply)) reply.reject(not_found);
  } catch (const std::exception& e) {
    reply.reject("Command " + identifier + " failed: " + e.what());
  }
}

}  // namespace mirel::toolkit
