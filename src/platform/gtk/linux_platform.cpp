// The Linux platform parts: the process's command line, and the GTK/WebKit backend module, which
// only a primary instance loads.
#include <gmodule.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/gtk/backend_module.hpp"
#include "toolkit/app.hpp"

namespace mirel::toolkit {

namespace {

std::vector<std::string> read_command_line() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::string::size_type start = 0;
  while (start < all.size()) {
    const auto end = all.find('\0', start);
    args.push_back(all.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return args;
}

std::string executable_dir() {
  std::string buffer(4096, '\0');
  const auto n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n <= 0) return ".";
  buffer.resize(static_cast<std::size_t>(n));
  return buffer.substr(0, buffer.rfind('/'));
}

}  // namespace

platform_parts default_platform() {
  platform_parts parts;
  parts.loop = make_event_loop();
  parts.args = read_command_line();
  parts.load_backend = &load_window_backend;
  return parts;
}

result<std::unique_ptr<window_backend>> load_window_backend(const configuration& config) {
  // Next to the executable in the build tree; under the library directory once installed.
  const std::string dir = executable_dir();
  std::string error_text;
  for (const std::string& candidate :
       {dir + "/" MIREL_BACKEND_MODULE_NAME, dir + "/" MIREL_BACKEND_MODULE_INSTALLED}) {
    GModule* module = g_module_open(candidate.c_str(), G_MODULE_BIND_LOCAL);
    if (!module) {
      error_text = g_module_error();
      continue;
    }
    // The module stays loaded for the life of the process: the backend's code lives in it.
    g_module_make_resident(module);
    gpointer symbol = nullptr;
    if (!g_module_symbol(module, MIREL_BACKEND_ENTRY, &symbol) || !symbol)
      return make_error("the window backend " + candidate + " has no entry point");
    auto create = reinterpret_cast<backend_entry>(symbol);
    return create(config);
  }
  return make_error("cannot load the window backend: " + error_text);
}

}  // namespace mirel::toolkit
