// A plugin double that writes its initialization into a shared journal and injects one marked
// page script; optionally its initialization fails.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/app.hpp"
#include "toolkit/plugin.hpp"

namespace mirel::testing {

class journal_plugin final : public toolkit::plugin {
 public:
  journal_plugin(std::string name, std::shared_ptr<std::vector<std::string>> journal,
                 bool fail = false)
      : m_name(std::move(name)), m_journal(std::move(journal)), m_fail(fail) {}
  std::string_view name() const override { return m_name; }
  result<void> initialize(toolkit::app& a, const nlohmann::json*) override {
    m_journal->push_back("init " + m_name + (a.get_window("main") ? " (window exists)" : ""));
    if (m_fail) return make_error("boom");
    return {};
  }
  std::vector<toolkit::init_script> init_scripts() const override {
    return {{"/*" + m_name + "*/", true}};
  }

 private:
  std::string m_name;
  std::shared_ptr<std::vector<std::string>> m_journal;
  bool m_fail;
};

}  // namespace mirel::testing
