// The Linux platform's bundle. Built into each executable with the one absolute path that
// executable loads the GTK/WebKit backend module from (MIREL_BACKEND_MODULE_PATH): the build tree's
// module for the build tree's executable, the install location for the installed one. Never a
// path found at run time, such as the executable's own folder or the working directory.
#include <glib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/gtk/backend_module.hpp"
#include "platform/gtk/dbus_notifier.hpp"
#include "platform/gtk/linux_parts.hpp"
#include "platform/gtk/module_trust_core.hpp"
#include "platform/platform.hpp"
#include "platform/xdg/scheme_registrar.hpp"

#ifndef MIREL_BACKEND_MODULE_PATH
#error "MIREL_BACKEND_MODULE_PATH names the backend module this executable loads"
#endif

namespace mirel::gtk {

namespace {

result<std::unique_ptr<toolkit::window_backend>> load_window_backend(
    const toolkit::configuration& config, const toolkit::storage_folders& storage) {
  static_assert(MIREL_BACKEND_MODULE_PATH[0] == '/', "the backend module path must be absolute");
  // Code that someone else could have written would run as this user: refuse it, and load the
  // very file that was judged.
  glib::gchar_ptr problem;
  auto module = load_trusted_module(MIREL_BACKEND_MODULE_PATH, ::geteuid(), problem);
  if (!module)
    return make_error(std::string("refusing to load the window backend: ") + problem.get());
  // The module stays loaded for the life of the process: the backend's code lives in it.
  module.keep();
  void* symbol = module.symbol(MIREL_BACKEND_ENTRY);
  if (!symbol)
    return make_error(std::string("the window backend ") + MIREL_BACKEND_MODULE_PATH +
                      " has no entry point");
  auto create = reinterpret_cast<backend_entry>(symbol);
  return create(config, storage);
}

}  // namespace

platform::bundle make_linux_platform(int argc, char** argv, const char* user_cache) {
  platform::bundle b;
  b.loop = make_glib_event_loop();
  b.load_window_backend = &load_window_backend;
  b.instance_channel = make_gio_instance_channel();
  b.url_opener = make_gio_url_opener(user_cache);
  b.notifier = make_dbus_notifier({});
  b.scheme_registrar = xdg::make_scheme_registrar();
  b.run_on_thread = &run_on_thread;
  b.args.assign(argv, argv + argc);
  b.executable = own_executable();
  b.working_directory = current_directory();
  b.data_home = g_get_user_data_dir();
  // The page's cache stays in the user's cache folder, where it has always been; GLib's answer is
  // the libraries' folder now.
  b.cache_home = user_cache;
  return b;
}

}  // namespace mirel::gtk
