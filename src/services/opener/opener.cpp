// The system URL opener service.
#include "services/opener/opener.hpp"

#include "services/opener/scripts.hpp"

namespace mirel::services {

// Turns a page's open_url command into a launch by the backend. The address is read from the
// arguments and parsed, passes the throttle if its scheme can be opened at all, and then goes to
// the backend; whatever fails on the way is answered to the page as a rejection.
opener::opener(bool intercept_link_clicks, std::unique_ptr<url_opener> backend,
               launch_throttle::now_function now)
    : m_intercept(intercept_link_clicks),
      m_backend(std::move(backend)),
      m_throttle(std::move(now)) {}

std::vector<toolkit::init_script> opener::init_scripts() const {
  if (!m_intercept) return {};
  return {{std::string(link_click_interceptor_script()), true}};
}

result<void> opener::open_url(const url& target, toolkit::attribution by) {
  const auto who = by.by_user() ? launch_throttle::asker::user : launch_throttle::asker::page;
  // Addresses the backend refuses anyway launch nothing, so they do not count.
  if (url_opener::is_openable_scheme(target.scheme()) &&
      !m_throttle.admit(target.href(), who, by.input, by.vouched))
    return make_error("not opened: an address was opened moments ago");
  return m_backend->open(target);
}

bool opener::handle_command(toolkit::command_call& call, toolkit::responder& reply) {
  if (call.operation != "open_url") return false;
  const auto address = call.args.find("url");
  if (address == call.args.end() || !address->is_string()) {
    reply.reject("open_url: missing url");
    return true;
  }
  const auto target = url::parse(address->get<std::string>());
  if (!target) {
    reply.reject("open_url: not a URL");
    return true;
  }
  // A page's request carries nothing that shows a user asked for it.
  if (auto r = open_url(*target, toolkit::user_gesture::unknown); !r)
    reply.reject(r.err().message);
  else
    reply.resolve(nullptr);
  return true;
}

}  // namespace mirel::services
