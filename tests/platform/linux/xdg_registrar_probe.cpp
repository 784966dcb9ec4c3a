// Runs one scheme registration, or asks for its state, in a process of its own: GLib reads the
// XDG variables and the lists once per process, so each case of the registrar tests gets a fresh
// one. Prints "ok" or "error: <message>" for register and unregister; "registered=<0|1>" and
// "handler=<desktop id>" (GIO's default for the scheme, empty for none) for query;
// "recommended=<id>;<id>;..." (the entries GIO associates with the scheme, which the desktop
// portal offers to choose from) for recommended.
#include <gio/gio.h>

#include <cstdio>
#include <string>

#include "platform/glib/handle.hpp"
#include "platform/xdg/desktop_files.hpp"
#include "platform/xdg/scheme_registrar.hpp"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s register|unregister|query|recommended <scheme> <executable>\n",
                 argv[0]);
    return 2;
  }
  const std::string command = argv[1], scheme = argv[2], executable = argv[3];
  auto registrar = mirel::xdg::make_scheme_registrar();
  if (command == "register") {
    const auto r = registrar->register_scheme(scheme, executable);
    std::printf("%s\n", r.ok() ? "ok" : ("error: " + r.err().message).c_str());
    return 0;
  }
  if (command == "unregister") {
    const auto r = registrar->unregister_scheme(scheme);
    std::printf("%s\n", r.ok() ? "ok" : ("error: " + r.err().message).c_str());
    return 0;
  }
  if (command == "recommended") {
    GList* infos =
        g_app_info_get_recommended_for_type(mirel::xdg::scheme_mime_type(scheme).c_str());
    std::string ids;
    for (GList* l = infos; l; l = l->next)
      ids += std::string(g_app_info_get_id(G_APP_INFO(l->data))) + ";";
    g_list_free_full(infos, g_object_unref);
    std::printf("recommended=%s\n", ids.c_str());
    return 0;
  }
  if (command != "query") return 2;
  const auto registered = registrar->is_registered(scheme, executable);
  if (!registered.ok()) {
    std::printf("registered=error: %s\n", registered.err().message.c_str());
  } else {
    std::printf("registered=%d\n", *registered ? 1 : 0);
  }
  const auto handler = mirel::glib::adopt_ref(
      g_app_info_get_default_for_type(mirel::xdg::scheme_mime_type(scheme).c_str(), FALSE));
  std::printf("handler=%s\n", handler ? g_app_info_get_id(handler.get()) : "");
  return 0;
}
