// A url_opener that records the addresses it was asked to open and answers as told.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "services/opener/url_opener.hpp"

namespace mirel::testing {

struct opener_log {
  std::vector<std::string> opened;  // what reached the desktop's default handler
  std::string fail_with;            // non-empty: every launch fails with this error
};

class fake_url_opener final : public services::url_opener {
 public:
  explicit fake_url_opener(std::shared_ptr<opener_log> log) : m_log(std::move(log)) {}

 protected:
  // url_opener:
  result<void> launch_default_handler(std::string_view href) override {
    m_log->opened.emplace_back(href);
    if (!m_log->fail_with.empty()) return make_error(m_log->fail_with);
    return {};
  }

 private:
  std::shared_ptr<opener_log> m_log;
};

}  // namespace mirel::testing
