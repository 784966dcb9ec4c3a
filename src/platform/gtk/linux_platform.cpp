// The Linux platform parts: the process's command line, and the GTK/WebKit backend module, which
// only a primary instance loads. Built into each executable with the one absolute path that
// executable loads the module from (MIREL_BACKEND_MODULE_PATH): the build tree's module for the
// build tree's executable, the install location for the installed one. Never a path found at run
// time, such as the executable's own folder or the working directory.
#include <gmodule.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/gtk/backend_module.hpp"
#include "platform/gtk/module_trust.hpp"
#include "toolkit/app.hpp"

#ifndef MIREL_BACKEND_MODULE_PATH
#error "MIREL_BACKEND_MODULE_PATH names the backend module this executable loads"
#endif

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

}  // namespace

platform_parts default_platform() {
  platform_parts parts;
  parts.loop = make_event_loop();
  parts.args = read_command_line();
  parts.load_backend = &load_window_backend;
  return parts;
}

result<std::unique_ptr<window_backend>> load_window_backend(const configuration& config) {
  static_assert(MIREL_BACKEND_MODULE_PATH[0] == '/', "the backend module path must be absolute");
  // Code that someone else could have written would run as this user: refuse it.
  const auto path = platform::trusted_module_path(MIREL_BACKEND_MODULE_PATH, ::geteuid());
  if (!path) return make_error("refusing to load the window backend: " + path.err().message);
  GModule* module = g_module_open(path->c_str(), G_MODULE_BIND_LOCAL);
  if (!module)
    return make_error("cannot load the window backend " + *path + ": " + g_module_error());
  // The module stays loaded for the life of the process: the backend's code lives in it.
  g_module_make_resident(module);
  gpointer symbol = nullptr;
  if (!g_module_symbol(module, MIREL_BACKEND_ENTRY, &symbol) || !symbol)
    return make_error("the window backend " + *path + " has no entry point");
  auto create = reinterpret_cast<backend_entry>(symbol);
  return create(config);
}

}  // namespace mirel::toolkit
