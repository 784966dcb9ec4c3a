// The Linux platform's bundle. Built into each executable with the one absolute folder that
// executable loads its modules from (MIREL_MODULE_FOLDER): the build tree for the build tree's
// executable, the install location for the installed one. Never a path found at run time, such as
// the executable's own folder or the working directory. The window module's file and entry point
// are the module's own data (window_module.hpp).
#include <glib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/linux/dbus_notifier.hpp"
#include "platform/linux/linux_parts.hpp"
#include "platform/linux/module_trust_core.hpp"
#include "platform/linux/window_module.hpp"
#include "platform/platform.hpp"
#include "platform/xdg/scheme_registrar.hpp"

#if !defined(MIREL_MODULE_FOLDER) || !defined(MIREL_WINDOW_MODULE_HEADER)
#error "MIREL_MODULE_FOLDER and MIREL_WINDOW_MODULE_HEADER are set by the build"
#endif
#include MIREL_WINDOW_MODULE_HEADER

namespace mirel::linux_sys {

namespace {

result<std::unique_ptr<toolkit::window_backend>> load_window_backend(
    const toolkit::storage_folders& storage) {
  static constexpr const char* path = MIREL_MODULE_FOLDER "/" MIREL_WINDOW_MODULE_FILE;
  static_assert(path[0] == '/', "the window module path must be absolute");
  // Code that someone else could have written would run as this user: refuse it, and load the
  // very file that was judged.
  glib::gchar_ptr problem;
  auto module = load_trusted_module(path, ::geteuid(), problem);
  if (!module)
    return make_error(std::string("refusing to load the window backend: ") + problem.get());
  // The module stays loaded for the life of the process: the backend's code lives in it.
  module.keep();
  void* symbol = module.symbol(MIREL_WINDOW_MODULE_ENTRY);
  if (!symbol) return make_error(std::string("the window backend ") + path + " has no entry point");
  auto create = reinterpret_cast<window_module_entry>(symbol);
  return create(storage, MIREL_MODULE_FOLDER);
}

}  // namespace

platform::bundle make_linux_platform(int argc, char** argv, const char* user_cache) {
  platform::bundle b;
  b.loop = make_glib_event_loop();
  b.load_window_backend = &load_window_backend;
  b.instance_channel = make_gio_instance_channel();
  b.url_opener = make_gio_url_opener();
  b.notifier = make_dbus_notifier({});
  b.scheme_registrar = xdg::make_scheme_registrar();
  b.run_on_thread = &run_on_thread;
  b.args.assign(argv, argv + argc);
  b.executable = own_executable();
  b.working_directory = current_directory();
  b.data_home = g_get_user_data_dir();
  // The page's cache stays in the user's cache folder, where it has always been; GLib's answer is
  // the sandbox's folder.
  b.cache_home = user_cache;
  return b;
}

}  // namespace mirel::linux_sys
