// A scheme_registrar that records registrations in memory and answers as told.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "services/deep_link/scheme_registrar.hpp"

namespace mirel::testing {

struct registrar_log {
  std::vector<std::string> registered;  // "scheme -> executable", in call order
  std::string fail_with;                // non-empty: every registration fails with this error
};

class fake_scheme_registrar final : public services::scheme_registrar {
 public:
  explicit fake_scheme_registrar(std::shared_ptr<registrar_log> log) : m_log(std::move(log)) {}

  // scheme_registrar:
  result<void> register_scheme(std::string_view scheme, const std::string& executable) override {
    m_log->registered.push_back(std::string(scheme) + " -> " + executable);
    if (!m_log->fail_with.empty()) return make_error(m_log->fail_with);
    return {};
  }
  result<void> unregister_scheme(std::string_view) override { return {}; }
  result<bool> is_registered(std::string_view, const std::string&) override { return false; }

 private:
  std::shared_ptr<registrar_log> m_log;
};

}  // namespace mirel::testing
