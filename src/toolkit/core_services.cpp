// The toolkit's own services. Of their operations the window's attention request is carried
// out here; the others are not available in this toolkit and answer "not found".
#include "toolkit/core_services.hpp"

#include <string>

#include "toolkit/app.hpp"

namespace mirel::toolkit {

namespace {

// Builds the list of named services that page requests reach by the service part of their
// identifier. The plain ones add only a name and inherit a handle_command that returns false,
// which the router turns into a rejection. The window service overrides it for one operation,
// checks the arguments step by step and answers through the responder.
class core_service : public plugin {
 public:
  explicit core_service(std::string name) : m_name(std::move(name)) {}
  std::string_view name() const override { return m_name; }

 private:
  std::string m_name;
};

class window_service final : public core_service {
 public:
  window_service() : core_service("window") {}

  bool handle_command(command_call& call, responder& reply) override {
    if (call.operation != "request_user_attention") return false;
    // A bad argument also finishes the reply and returns true, because false is kept for
    // operations that do not exist.
    reply.finish(request_user_attention(call));
    return true;
  }

 private:
  static result<nlohmann::json> request_user_attention(command_call& call) {
    const auto label = call.args.find("label");
    if (label == call.args.end() || !label->is_string())
      return make_error("request_user_attention: missing window label");
    // The target comes from the label argument, so it can be another window than the one that sent
    // the request.
    window* w = call.application.get_window(label->get<std::string>());
    if (!w)
      return make_error("request_user_attention: no window labelled \"" +
                        label->get<std::string>() + "\"");
    const auto value = call.args.find("value");
    // The order matters: contains() must pass before [] is used, since reading a missing key of a
    // const JSON object is undefined.
    if (value == call.args.end() || !value->is_object() || !value->contains("type") ||
        !(*value)["type"].is_string())
      return make_error("request_user_attention: missing attention type");
    const auto type = (*value)["type"].get<std::string>();
    attention_type level;
    if (type == "Critical")
      level = attention_type::critical;
    else if (type == "Informational")
      level = attention_type::informational;
    else
      return make_error("request_user_attention: unknown attention type \"" + type + "\"");
    if (auto r = w->request_user_attention(level); !r) return r.err();
    // Success carries no data, so the page receives "value":null.
    return nlohmann::json(nullptr);
  }
};

}  // namespace

std::vector<std::unique_ptr<plugin>> make_core_services() {
  std::vector<std::unique_ptr<plugin>> services;
  for (const char* name : {"app", "event", "image", "menu", "path", "resources", "tray", "webview"})
    services.push_back(std::make_unique<core_service>(name));
  services.push_back(std::make_unique<window_service>());
  return services;
}

}  // namespace mirel::toolkit
