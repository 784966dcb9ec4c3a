// Detecting software rendering: no GPU render node, or a graphics stack forced to software.
#include "platform/webkit/render_policy.hpp"

#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>

namespace mirel::webkit {

namespace {

bool is_set(const char* value) {
  return value && *value && std::string_view(value) != "0" && std::string_view(value) != "false";
}

// Drivers that offer a render node but no GPU behind it.
bool is_virtual_driver(std::string_view driver) { return driver == "vgem"; }

}  // namespace

renderer detect_renderer(const std::filesystem::path& dev_dri, const std::filesystem::path& sys_drm,
                         const std::function<const char*(const char*)>& env) {
  if (is_set(env("LIBGL_ALWAYS_SOFTWARE"))) return renderer::software;
  if (const char* gallium = env("GALLIUM_DRIVER")) {
    const std::string_view driver(gallium);
    if (driver == "llvmpipe" || driver == "softpipe") return renderer::software;
  }
  std::error_code error;
  for (std::filesystem::directory_iterator it(dev_dri, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.rfind("renderD", 0) != 0) continue;
    std::error_code link_error;
    const auto driver =
        std::filesystem::read_symlink(sys_drm / name / "device" / "driver", link_error);
    // A node whose driver cannot be told is taken for a GPU: keeping acceleration is the default.
    if (link_error || !is_virtual_driver(driver.filename().string())) return renderer::hardware;
  }
  return renderer::software;
}

renderer detect_renderer() {
  return detect_renderer("/dev/dri", "/sys/class/drm",
                         [](const char* name) { return std::getenv(name); });
}

}  // namespace mirel::webkit
