// The URL-scheme registration service.
#include "services/deep_link/deep_link.hpp"

#include <algorithm>

#include "toolkit/app.hpp"
#include "url/url.hpp"

namespace mirel::services {

// Takes ownership of the registrar, which must not be null: registration calls go straight through
// it.
deep_link::deep_link(std::unique_ptr<scheme_registrar> registrar, std::string executable)
    : m_registrar(std::move(registrar)), m_executable(std::move(executable)) {}

// A missing or non-object section leaves the scheme list empty without an error. A bad scheme ends
// initialization before the command line is looked at.
result<void> deep_link::initialize(toolkit::app& application, const nlohmann::json* settings) {
  m_app = &application;
  if (settings && settings->is_object()) {
    const auto desktop = settings->find("desktop");
    if (desktop != settings->end() && desktop->is_object()) {
      const auto schemes = desktop->find("schemes");
      if (schemes != desktop->end()) {
        if (!schemes->is_array()) return make_error("deep-link: desktop.schemes must be an array");
        for (const auto& s : *schemes) {
          if (!s.is_string()) return make_error("deep-link: a scheme must be a string");
          m_schemes.push_back(s.get<std::string>());
        }
      }
    }
  }
  // Runs last because it matches the link against m_schemes and emits through m_app.
  handle_cli(application.args());
  return {};
}

result<void> deep_link::register_all() {
  result<void> outcome;
  for (const auto& scheme : m_schemes) {
    // Testing outcome as well keeps the first error: if the second and third of three schemes
    // fail, the second's is returned.
    if (auto r = m_registrar->register_scheme(scheme, m_executable); !r && outcome) outcome = r;
  }
  return outcome;
}

void deep_link::handle_cli(const std::vector<std::string>& args) {
  if (args.size() != 2) return;
  const auto link = url::parse(args[1]);
  if (!link) return;
  if (std::find(m_schemes.begin(), m_schemes.end(), link->scheme()) == m_schemes.end()) return;
  // Recorded before the event goes out, so get_current can still give the link to a page that
  // missed it. Before initialize there is no m_app and the link is only recorded.
  m_current = link->href();
  if (m_app) m_app->emit(link_event, nlohmann::json::array({link->href()}).dump());
}

bool deep_link::handle_command(toolkit::command_call& call, toolkit::responder& reply) {
  const auto op = call.operation;
  if (op == "get_current") {
    reply.resolve(m_current ? nlohmann::json::array({*m_current}) : nlohmann::json(nullptr));
    return true;
  }
  // Returning false leaves the reply unanswered; every path that returns true has settled it.
  if (op != "register" && op != "unregister" && op != "is_registered") return false;
  const auto protocol = call.args.find("protocol");
  if (protocol == call.args.end() || !protocol->is_string()) {
    reply.reject(std::string(op) + ": missing protocol");
    return true;
  }
  const auto scheme = protocol->get<std::string>();
  if (op == "register") {
    // The scheme is not added to m_schemes, so handle_cli still accepts only the configured ones.
    if (auto r = m_registrar->register_scheme(scheme, m_executable); !r)
      reply.reject(r.err().message);
    else
      reply.resolve(nullptr);
  } else if (op == "unregister") {
    if (auto r = m_registrar->unregister_scheme(scheme); !r)
      reply.reject(r.err().message);
    else
      reply.resolve(nullptr);
  } else {
    auto r = m_registrar->is_registered(scheme, m_executable);
    // Not being registered resolves to false; only a failed check rejects.
    if (!r)
      reply.reject(r.err().message);
    else
      reply.resolve(*r);
  }
  return true;
}

}  // namespace mirel::services
