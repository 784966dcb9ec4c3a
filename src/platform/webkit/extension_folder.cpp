// Where WebKit finds the page bridge's web-process extension, judged as the modules are.
#include "platform/webkit/extension_folder.hpp"

#include <unistd.h>

#include "platform/glib/handle.hpp"
#include "platform/linux/module_trust_core.hpp"
#include "platform/webkit/bridge_channel.hpp"

namespace mirel::webkit {

result<std::string> trusted_extension_folder(const char* module_folder) {
  std::string folder = std::string(module_folder) + "/" + std::string(bridge_extension_folder);
  const std::string file = folder + "/" + std::string(bridge_extension_file);
  glib::gchar_ptr problem;
  if (!linux_sys::open_trusted_file(file.c_str(), ::geteuid(), problem))
    return make_error("refusing the web-process extension: " + std::string(problem.get()));
  return folder;
}

}  // namespace mirel::webkit
