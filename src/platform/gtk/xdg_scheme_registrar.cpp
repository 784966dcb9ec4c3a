// Registering a URL scheme for the current user through XDG desktop entries (in progress).
#include "services/deep_link/scheme_registrar.hpp"

namespace mirel::services {

namespace {

class xdg_scheme_registrar final : public scheme_registrar {
 public:
  result<void> register_scheme(std::string_view, const std::string&) override {
    return make_error("scheme registration is not available yet");
  }
  result<void> unregister_scheme(std::string_view) override {
    return make_error("scheme registration is not available yet");
  }
  result<bool> is_registered(std::string_view, const std::string&) override { return false; }
};

}  // namespace

std::unique_ptr<scheme_registrar> make_scheme_registrar() {
  return std::make_unique<xdg_scheme_registrar>();
}

}  // namespace mirel::services
