// The Linux window backend: GTK 3 windows with a WebKitGTK 4.1 webview each. Built as a module that
// only the primary instance loads, so a second launch never pays for these libraries.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <type_traits>

#include "generated/shell_constants.hpp"
#include "platform/glib/handle.hpp"
#include "platform/linux/window_module.hpp"
#include "platform/webkit/extension_folder.hpp"
#include "platform/webkit/media_keys_salt.hpp"
#include "platform/webkit/page_dialogs.hpp"
#include "platform/webkit/render_policy.hpp"
#include "platform/webkit/spelling.hpp"
#include "platform/webkit/webkit_view.hpp"
#include "platform/webkitgtk/activation.hpp"
#include "platform/webkitgtk/appearance_portal.hpp"
#include "platform/webkitgtk/gtk_dialog_widgets.hpp"
#include "platform/webkitgtk/gtk_save_dialog.hpp"
#include "platform/webkitgtk/page_tools.hpp"
#include "platform/webkitgtk/window_features.hpp"

namespace mirel::gtk {

using glib::adopt_ref;
using glib::gbytes_ptr;
using glib::gobject_ptr;
using glib::share_ref;
using glib::signal_connections;
using webkit::page_dialogs;
using webkit::renderer;
using webkit::webkit_view;

namespace {

using toolkit::attention_type;
using toolkit::configuration;
using toolkit::webview_hooks;
using toolkit::window_config;
using toolkit::window_icon;

// An X11 class for the windows that matches the installed desktop entry's StartupWMClass: the
// executable's name, which is the product's.
constexpr const char* program_class = generated::product_name.data();

class gtk_window final : public toolkit::window {
 public:
  gtk_window(const window_config& config, WebKitWebContext* context, const webview_hooks& hooks,
             renderer rendering)
      : m_label(config.label), m_on_closed(hooks.on_closed) {
    // GTK holds a toplevel until it is destroyed; this reference is ours beside it.
    m_window = share_ref(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL)));
    m_page = std::make_unique<webkit_view>(
        *this, config, hooks, rendering, std::make_unique<gtk_save_dialog>(m_window.get()),
        [context](WebKitUserContentManager* content) {
          return adopt_ref(
              WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                           "user-content-manager", content, nullptr)));
        });
    // The user's presses, before anything else of ours takes them: pointer buttons reach the
    // view, keys the window first.
    m_press_signals = signal_connections(m_page->view(), this);
    m_press_signals.connect("button-press-event", &on_press);
    m_input_signals = signal_connections(m_window.get(), this);
    m_input_signals.connect("key-press-event", &on_press);
    m_dialogs = std::make_unique<page_dialogs>(
        m_page->view(), m_page->input(), std::make_unique<gtk_dialog_widgets>(m_window.get()));

    m_tools = std::make_unique<page_tools>(m_window.get(), m_page->view(), config);
    gtk_container_add(GTK_CONTAINER(m_window.get()), m_tools->content());
    m_window_signals = signal_connections(m_window.get(), this);
    m_window_signals.connect("focus-in-event", &on_focus_in);
    m_window_signals.connect("destroy", &on_destroy);
  }

  ~gtk_window() override {
    // Destroying a widget drops every handler it had (the view goes with its window), so the
    // handlers are let go by their data, which finds none left after a close instead of warning.
    // In this order: no handler of ours runs while the window is torn down.
    m_press_signals.disconnect();
    m_input_signals.disconnect();
    m_dialogs.reset();
    m_tools.reset();
    m_page.reset();
    m_window_signals.disconnect();
    if (!m_destroyed) gtk_widget_destroy(GTK_WIDGET(m_window.get()));
  }

  gtk_window(const gtk_window&) = delete;
  gtk_window& operator=(const gtk_window&) = delete;

  void apply(const window_config& config, const window_icon& icon) {
    gtk_window_set_title(m_window.get(), config.title.c_str());
    gtk_window_set_default_size(m_window.get(), static_cast<int>(config.width),
                                static_cast<int>(config.height));
    GdkGeometry geometry{};
    int hints = 0;
    if (config.min_width || config.min_height) {
      geometry.min_width = static_cast<int>(config.min_width.value_or(0));
      geometry.min_height = static_cast<int>(config.min_height.value_or(0));
      hints |= GDK_HINT_MIN_SIZE;
    }
    if (config.max_width || config.max_height) {
      geometry.max_width = static_cast<int>(config.max_width.value_or(G_MAXSHORT));
      geometry.max_height = static_cast<int>(config.max_height.value_or(G_MAXSHORT));
      hints |= GDK_HINT_MAX_SIZE;
    }
    if (hints)
      gtk_window_set_geometry_hints(m_window.get(), nullptr, &geometry, GdkWindowHints(hints));
    gtk_window_set_resizable(m_window.get(), config.resizable);
    gtk_window_set_deletable(m_window.get(), config.closable);
    gtk_window_set_decorated(m_window.get(), config.decorations);
    gtk_window_set_keep_above(m_window.get(), config.always_on_top);
    gtk_window_set_keep_below(m_window.get(), config.always_on_bottom);
    gtk_window_set_skip_taskbar_hint(m_window.get(), config.skip_taskbar);
    gtk_window_set_accept_focus(m_window.get(), config.focus);
    gtk_window_set_position(m_window.get(), config.center ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
    if (config.x && config.y)
      gtk_window_move(m_window.get(), static_cast<int>(*config.x), static_cast<int>(*config.y));
    if (!icon.rgba.empty()) {
      const gbytes_ptr bytes(g_bytes_new_static(icon.rgba.data(), icon.rgba.size()));
      auto pixbuf = adopt_ref(gdk_pixbuf_new_from_bytes(
          bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
          static_cast<int>(icon.height), static_cast<int>(icon.width * 4)));
      gtk_window_set_icon(m_window.get(), pixbuf.get());
    }
    if (config.maximized) gtk_window_maximize(m_window.get());
    if (config.fullscreen) gtk_window_fullscreen(m_window.get());
    apply_window_functions(m_window.get(), config);
  }

  void show_and_load(const window_config& config, const std::string& address) {
    // The page's load first: it sets off the web and network processes, whose start is the
    // longest part of the way to the first paint, while the window is mapped and drawn.
    m_page->load(address);
    gtk_widget_show_all(GTK_WIDGET(m_window.get()));
    if (!config.visible) gtk_widget_hide(GTK_WIDGET(m_window.get()));
  }

  // toolkit::window:
  const std::string& label() const noexcept override { return m_label; }

  result<void> eval(std::string_view script) override {
    m_page->eval(script);
    return {};
  }

  result<void> set_focus(std::string_view activation_token) override {
    present_with_token(m_window.get(), activation_token);
    gtk_widget_grab_focus(GTK_WIDGET(m_page->view()));
    return {};
  }

  result<void> request_user_attention(attention_type) override {
    // One level on Linux: shown by the desktop until the window gets the focus.
    request_attention(m_window.get());
    return {};
  }

 private:
  // Only what the input devices delivered: an event another client sent (XSendEvent) is marked,
  // and a page's synthetic events never reach GTK. A double click's extra event is the same press.
  static gboolean on_press(GtkWidget*, GdkEvent* event, gpointer self_ptr) {
    const GdkEventType type = gdk_event_get_event_type(event);
    const bool press = type == GDK_BUTTON_PRESS || type == GDK_KEY_PRESS;
    if (press && !event->any.send_event)
      static_cast<gtk_window*>(self_ptr)->m_page->input().record_press();
    return FALSE;
  }

  static gboolean on_focus_in(GtkWidget* widget, GdkEvent*, gpointer) {
    gtk_window_set_urgency_hint(GTK_WINDOW(widget), FALSE);
    return FALSE;
  }

  static void on_destroy(GtkWidget*, gpointer self_ptr) {
    auto* self = static_cast<gtk_window*>(self_ptr);
    self->m_destroyed = true;
    if (self->m_on_closed) self->m_on_closed(*self);
  }

  std::string m_label;
  std::function<void(toolkit::window&)> m_on_closed;  // the rest of the hooks are the view's
  gobject_ptr<GtkWindow> m_window;
  std::unique_ptr<webkit_view> m_page;
  signal_connections m_window_signals;
  signal_connections m_press_signals;  // the view's
  signal_connections m_input_signals;  // the window's
  std::unique_ptr<page_dialogs> m_dialogs;
  std::unique_ptr<page_tools> m_tools;
  bool m_destroyed = false;
};

class gtk_backend final : public toolkit::window_backend {
 public:
  gtk_backend(const toolkit::storage_folders& storage, const std::string& extension_folder) {
    // Page storage persists per user between runs.
    webkit::keep_media_keys_salt_a_file(storage.data);
    auto manager = adopt_ref(
        webkit_website_data_manager_new("base-data-directory", storage.data.c_str(),
                                        "base-cache-directory", storage.cache.c_str(), nullptr));
    m_context = adopt_ref(webkit_web_context_new_with_website_data_manager(manager.get()));
    // Page content runs in a bubblewrap sandbox. It needs no path of ours: page storage is kept by
    // the network process, which runs outside it. WebKit binds the folder GLib names as the cache
    // folder into it, read-write, when that folder exists: the launcher made that a folder of the
    // shell's own that nothing outside the sandbox reads, and nothing here makes it.
    webkit_web_context_set_sandbox_enabled(m_context.get(), TRUE);
    webkit_web_context_set_web_extensions_directory(m_context.get(), extension_folder.c_str());
    webkit::enable_spell_checking(m_context.get());
    m_context_signals = signal_connections(m_context.get(), this);
    m_context_signals.connect("download-started", &on_download_started);
  }

  gtk_backend(const gtk_backend&) = delete;
  gtk_backend& operator=(const gtk_backend&) = delete;

  result<std::unique_ptr<toolkit::window>> create_window(const window_config& config,
                                                         const std::string& address,
                                                         const window_icon& icon,
                                                         const webview_hooks& hooks) override {
    // The desktop's light or dark preference is one for the process, followed from the first
    // window.
    if (!m_appearance) m_appearance = std::make_unique<appearance_portal>(config.theme);
    auto w = std::make_unique<gtk_window>(config, m_context.get(), hooks, m_rendering);
    w->apply(config, icon);
    w->show_and_load(config, address);
    return std::unique_ptr<toolkit::window>(std::move(w));
  }

 private:
  // Every download WebKit makes, whoever asked for it, comes through here first.
  static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    webkit_view::route_download(download);
  }

  gobject_ptr<WebKitWebContext> m_context;
  signal_connections m_context_signals;
  std::unique_ptr<appearance_portal> m_appearance;
  renderer m_rendering = webkit::detect_renderer();
};

}  // namespace

}  // namespace mirel::gtk

extern "C" __attribute__((visibility("default")))
mirel::result<std::unique_ptr<mirel::toolkit::window_backend>>
mirel_gtk_backend_create(const mirel::toolkit::storage_folders& storage,
                         const char* module_folder) {
  g_set_prgname(mirel::gtk::program_class);
  if (!gtk_init_check(nullptr, nullptr))
    return mirel::make_error("cannot open the display (is DISPLAY set and reachable?)");
  // gtk_init resets the class to the capitalised program name; set it after.
  gdk_set_program_class(mirel::gtk::program_class);
  auto extensions = mirel::webkit::trusted_extension_folder(module_folder);
  if (!extensions) return extensions.err();
  return std::unique_ptr<mirel::toolkit::window_backend>(
      std::make_unique<mirel::gtk::gtk_backend>(storage, *extensions));
}
static_assert(
    std::is_same_v<decltype(&mirel_gtk_backend_create), mirel::linux_sys::window_module_entry>,
    "the entry point has the type the system layer calls");
