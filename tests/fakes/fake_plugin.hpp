// A plugin double that records every request that reaches it and answers as told.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "toolkit/plugin.hpp"

namespace mirel::testing {

struct plugin_call {
  std::string operation;
  nlohmann::json args;
  std::size_t grants = 0;
};

class fake_plugin final : public toolkit::plugin {
 public:
  enum class behaviour { echo, not_found, throws, drops, defers };

  fake_plugin(std::string name, std::shared_ptr<std::vector<plugin_call>> log,
              behaviour how = behaviour::echo)
      : m_name(std::move(name)), m_log(std::move(log)), m_how(how) {}

  std::string_view name() const override { return m_name; }

  bool handle_command(toolkit::command_call& call, toolkit::responder& reply) override {
    m_log->push_back({std::string(call.operation), call.args, call.grants.size()});
    switch (m_how) {
      case behaviour::echo:
        reply.resolve({{"operation", call.operation}, {"args", call.args}});
        return true;
      case behaviour::not_found:
        return false;
      case behaviour::throws:
        throw std::runtime_error("bad argument record");
      case behaviour::drops:
        return true;  // the responder goes out of scope unanswered
      case behaviour::defers:
        deferred.emplace(std::move(reply));
        return true;
    }
    return false;
  }

  // For behaviour::defers: the request's responder, to be completed by the test.
  std::optional<toolkit::responder> deferred;

 private:
  std::string m_name;
  std::shared_ptr<std::vector<plugin_call>> m_log;
  behaviour m_how;
};

}  // namespace mirel::testing
