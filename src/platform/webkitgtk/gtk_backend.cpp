// The Linux window backend: GTK 3 windows with a WebKitGTK 4.1 webview each. Built as a module that
// only the primary instance loads, so a second launch never pays for these libraries.
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <type_traits>

#include "generated/shell_constants.hpp"
#include "platform/glib/handle.hpp"
#include "platform/linux/module_trust_core.hpp"
#include "platform/linux/window_module.hpp"
#include "platform/webkit/bridge_channel.hpp"
#include "platform/webkit/desktop_policy.hpp"
#include "platform/webkit/frame_press.hpp"
#include "platform/webkit/media_keys_salt.hpp"
#include "platform/webkit/page_recovery.hpp"
#include "platform/webkit/render_policy.hpp"
#include "platform/webkit/spelling.hpp"
#include "platform/webkit/webkit_downloads.hpp"
#include "platform/webkit/webkit_reply.hpp"
#include "platform/webkitgtk/activation.hpp"
#include "platform/webkitgtk/appearance_portal.hpp"
#include "platform/webkitgtk/gtk_save_dialog.hpp"
#include "platform/webkitgtk/page_dialogs.hpp"
#include "platform/webkitgtk/page_tools.hpp"
#include "platform/webkitgtk/window_features.hpp"
#include "toolkit/user_input.hpp"
#include "url/url.hpp"

namespace mirel::gtk {

using glib::adopt_ref;
using glib::gbytes_ptr;
using glib::gchar_ptr;
using glib::gobject_ptr;
using glib::handle;
using glib::share_ref;
using glib::signal_connections;
using webkit::bridge_reply;
using webkit::page_recovery;
using webkit::renderer;
using webkit::webkit_downloads;

namespace {

using toolkit::attention_type;
using toolkit::configuration;
using toolkit::webview_hooks;
using toolkit::window_config;
using toolkit::window_icon;

// An X11 class for the windows that matches the installed desktop entry's StartupWMClass: the
// executable's name, which is the product's.
constexpr const char* program_class = generated::product_name.data();

// Where a view keeps its window's download gate, for the context's download-started signal.
constexpr const char* downloads_key = "mirel-downloads";

using user_script_ptr = handle<WebKitUserScript, webkit_user_script_unref>;

// The serialized origin of a web address, as every layer compares origins; empty for an address
// without one.
std::string web_origin(std::string_view address) {
  const auto parsed = url::parse(address);
  if (!parsed) return {};
  auto origin = parsed->origin();
  return origin == "null" ? std::string() : origin;
}

class gtk_window final : public toolkit::window {
 public:
  gtk_window(const window_config& config, WebKitWebContext* context, const webview_hooks& hooks,
             renderer rendering)
      : m_label(config.label), m_hooks(hooks) {
    // GTK holds a toplevel until it is destroyed; this reference is ours beside it.
    m_window = share_ref(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL)));
    m_downloads = std::make_unique<webkit_downloads>(
        std::make_unique<gtk_save_dialog>(m_window.get()), hooks.app_origin);

    m_content = adopt_ref(webkit_user_content_manager_new());
    for (const auto& s : hooks.scripts) {
      const user_script_ptr script(
          webkit_user_script_new(s.source.c_str(),
                                 s.top_level_only ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME
                                                  : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
      webkit_user_content_manager_add_script(m_content.get(), script.get());
    }
    // Presses that land in a nested frame, told from a world of its own in every frame.
    const std::string press_world(webkit::frame_press_world);
    const std::string press_handler(webkit::frame_press_handler);
    const std::string press_source(webkit::frame_press_script());
    const user_script_ptr press(webkit_user_script_new_for_world(
        press_source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, press_world.c_str(), nullptr, nullptr));
    webkit_user_content_manager_add_script(m_content.get(), press.get());
    webkit_user_content_manager_register_script_message_handler_in_world(
        m_content.get(), press_handler.c_str(), press_world.c_str());
    m_content_signals = signal_connections(m_content.get(), this);
    m_content_signals.connect(("script-message-received::" + press_handler).c_str(),
                              &on_frame_press);
    m_view =
        adopt_ref(WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                               "user-content-manager", m_content.get(), nullptr)));
    WebKitSettings* settings = webkit_web_view_get_settings(m_view.get());
    apply_webview_settings(settings, config);
    if (config.user_agent) webkit_settings_set_user_agent(settings, config.user_agent->c_str());
    // Accelerated compositing on a software renderer costs memory and time for nothing.
    if (rendering == renderer::software)
      webkit_settings_set_hardware_acceleration_policy(settings,
                                                       WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    g_object_set_data(G_OBJECT(m_view.get()), downloads_key, m_downloads.get());
    m_view_signals = signal_connections(m_view.get(), this);
    m_view_signals.connect("decide-policy", &on_decide_policy);
    m_view_signals.connect("load-changed", &on_load_changed);
    // Page requests arrive from the shell's web-process extension.
    m_view_signals.connect("user-message-received", &on_user_message);
    // The user's presses, before anything else of ours takes them: pointer buttons reach the
    // view, keys the window first.
    m_view_signals.connect("button-press-event", &on_press);
    m_input_signals = signal_connections(m_window.get(), this);
    m_input_signals.connect("key-press-event", &on_press);
    m_dialogs = std::make_unique<page_dialogs>(m_window.get(), m_view.get(), m_input);

    m_tools = std::make_unique<page_tools>(m_window.get(), m_view.get(), config);
    gtk_container_add(GTK_CONTAINER(m_window.get()), m_tools->content());
    m_window_signals = signal_connections(m_window.get(), this);
    m_window_signals.connect("focus-in-event", &on_focus_in);
    m_window_signals.connect("destroy", &on_destroy);
  }

  ~gtk_window() override {
    // Destroying a widget drops every handler it had (the view goes with its window), so the
    // handlers are let go by their data, which finds none left after a close instead of warning.
    // In this order: no handler of ours runs while the window is torn down.
    m_content_signals.disconnect();
    webkit_user_content_manager_unregister_script_message_handler_in_world(
        m_content.get(), std::string(webkit::frame_press_handler).c_str(),
        std::string(webkit::frame_press_world).c_str());
    m_recovery.reset();
    m_downloads.reset();
    m_dialogs.reset();
    m_tools.reset();
    m_view_signals.disconnect();
    g_object_set_data(G_OBJECT(m_view.get()), downloads_key, nullptr);
    m_view.reset();
    m_window_signals.disconnect();
    m_input_signals.disconnect();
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
    m_drops_stay = config.drag_drop_enabled;
  }

  void show_and_load(const window_config& config, const std::string& address) {
    m_recovery = std::make_unique<page_recovery>(m_view.get(), web_origin(address));
    // The page's load first: it sets off the web and network processes, whose start is the
    // longest part of the way to the first paint, while the window is mapped and drawn.
    webkit_web_view_load_uri(m_view.get(), address.c_str());
    gtk_widget_show_all(GTK_WIDGET(m_window.get()));
    if (!config.visible) gtk_widget_hide(GTK_WIDGET(m_window.get()));
  }

  // toolkit::window:
  const std::string& label() const noexcept override { return m_label; }

  result<void> eval(std::string_view script) override {
    webkit_web_view_evaluate_javascript(m_view.get(), script.data(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    return {};
  }

  result<void> set_focus(std::string_view activation_token) override {
    present_with_token(m_window.get(), activation_token);
    gtk_widget_grab_focus(GTK_WIDGET(m_view.get()));
    return {};
  }

  result<void> request_user_attention(attention_type) override {
    // One level on Linux: shown by the desktop until the window gets the focus.
    request_attention(m_window.get());
    return {};
  }

 private:
  static gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer self_ptr) {
    auto* self = static_cast<gtk_window*>(self_ptr);
    if (std::string_view(webkit_user_message_get_name(message)) != webkit::bridge_request_message)
      return FALSE;
    bridge_reply owned(message);
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (!parameters ||
        !g_variant_is_of_type(parameters, G_VARIANT_TYPE(webkit::bridge_request_format.data()))) {
      owned.refuse("request rejected: malformed");
      return TRUE;
    }
    const char* address = nullptr;
    gboolean top_level = FALSE;
    const char* request = nullptr;
    g_variant_get(parameters, "(&sb&s)", &address, &top_level, &request);
    // The extension reads the asking document's address and frame in the web process; it gives
    // nested frames no channel, and a request that says it came from one goes no further.
    if (!top_level) {
      owned.refuse("request rejected: nested frame");
      return TRUE;
    }
    // The shell's error page has no route to the host, whatever the page bridge in it sends.
    if (self->m_recovery && self->m_recovery->showing_error_page()) {
      owned.refuse("request rejected: error page");
      return TRUE;
    }
    // The answer owns the reply and may be called late or never: dropped uncalled, the reply
    // refuses the request.
    toolkit::page_answer answer = [reply_owned = std::move(owned)](std::string text) mutable {
      reply_owned.answer(text.c_str());
    };
    self->m_hooks.on_page_message(*self, address, request, std::move(answer));
    return TRUE;
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self_ptr) {
    auto* self = static_cast<gtk_window*>(self_ptr);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      self->m_downloads->decide_response(WEBKIT_RESPONSE_POLICY_DECISION(decision));
      return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    // WebKitGTK asks the same question for the main frame and for subframes, and its API says
    // nothing of which frame navigates (the frame name is null for both, even for a named
    // iframe: it is only set for new-window actions; navigation type, redirect flag, button and
    // modifiers read the same in either). So every navigation of the view reaches the hooks,
    // subframes included, as of unknown frame, and the toolkit's navigation rule holds each to
    // what a frame may load. It does say whether a user gesture started it, in either frame, but
    // forgets the gesture across some awaits (a click handler that awaits crypto.subtle.digest
    // before it navigates reads false): the window's last press fills that in.
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    // A file dropped on the window (and not taken by the page) never replaces the page.
    if (self->m_drops_stay && uri && webkit::is_local_file_address(uri)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    const auto gesture = webkit_navigation_action_is_user_gesture(action)
                             ? toolkit::user_gesture::yes
                             : toolkit::user_gesture::no;
    constexpr auto frame = toolkit::navigation_frame::unknown;
    if (self->m_hooks.on_navigation &&
        !self->m_hooks.on_navigation(*self, uri ? uri : "", frame,
                                     self->m_input.attribute(frame, gesture))) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self_ptr) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    static_cast<gtk_window*>(self_ptr)->m_downloads->document_committed(
        webkit_web_view_get_uri(view));
  }

  // Only what the input devices delivered: an event another client sent (XSendEvent) is marked,
  // and a page's synthetic events never reach GTK. A double click's extra event is the same press.
  static gboolean on_press(GtkWidget*, GdkEvent* event, gpointer self_ptr) {
    const GdkEventType type = gdk_event_get_event_type(event);
    const bool press = type == GDK_BUTTON_PRESS || type == GDK_KEY_PRESS;
    if (press && !event->any.send_event) static_cast<gtk_window*>(self_ptr)->m_input.record_press();
    return FALSE;
  }

  // The press just recorded reached a nested frame (the web process tells before it asks about
  // any navigation that press leads to). What the message holds does not matter.
  static void on_frame_press(WebKitUserContentManager*, gpointer /*result*/, gpointer self_ptr) {
    static_cast<gtk_window*>(self_ptr)->m_input.last_press_was_in_a_frame();
  }

  static gboolean on_focus_in(GtkWidget* widget, GdkEvent*, gpointer) {
    gtk_window_set_urgency_hint(GTK_WINDOW(widget), FALSE);
    return FALSE;
  }

  static void on_destroy(GtkWidget*, gpointer self_ptr) {
    auto* self = static_cast<gtk_window*>(self_ptr);
    self->m_destroyed = true;
    if (self->m_hooks.on_closed) self->m_hooks.on_closed(*self);
  }

  std::string m_label;
  webview_hooks m_hooks;
  gobject_ptr<GtkWindow> m_window;
  gobject_ptr<WebKitWebView> m_view;
  gobject_ptr<WebKitUserContentManager> m_content;
  signal_connections m_window_signals;
  signal_connections m_view_signals;
  signal_connections m_content_signals;
  signal_connections m_input_signals;
  toolkit::input_tracker m_input;
  std::unique_ptr<page_dialogs> m_dialogs;
  std::unique_ptr<page_recovery> m_recovery;
  std::unique_ptr<webkit_downloads> m_downloads;
  std::unique_ptr<page_tools> m_tools;
  bool m_destroyed = false;
  bool m_drops_stay = true;
};

// The folder of the page bridge's web-process extension beside the module, when only root or this
// user could have put the extension there (as the modules are judged): WebKit loads it into every
// web process, where it runs as this user too.
result<std::string> trusted_extension_folder(const char* module_folder) {
  std::string folder =
      std::string(module_folder) + "/" + std::string(webkit::bridge_extension_folder);
  const std::string file = folder + "/" + std::string(webkit::bridge_extension_file);
  gchar_ptr problem;
  if (!linux_sys::open_trusted_file(file.c_str(), ::geteuid(), problem))
    return make_error("refusing the web-process extension: " + std::string(problem.get()));
  return folder;
}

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
    WebKitWebView* view = webkit_download_get_web_view(download);
    auto* downloads =
        view ? static_cast<webkit_downloads*>(g_object_get_data(G_OBJECT(view), downloads_key))
             : nullptr;
    if (downloads)
      downloads->download_started(download);
    else
      webkit_downloads::refuse(download);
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
  auto extensions = mirel::gtk::trusted_extension_folder(module_folder);
  if (!extensions) return extensions.err();
  return std::unique_ptr<mirel::toolkit::window_backend>(
      std::make_unique<mirel::gtk::gtk_backend>(storage, *extensions));
}
static_assert(
    std::is_same_v<decltype(&mirel_gtk_backend_create), mirel::linux_sys::window_module_entry>,
    "the entry point has the type the system layer calls");
