// One window's webview, WebKit's side: page scripts, settings, the relay and the decisions.
#include "platform/webkit/webkit_view.hpp"

#include <utility>

#include "platform/webkit/bridge_channel.hpp"
#include "platform/webkit/frame_press.hpp"
#include "platform/webkit/webkit_reply.hpp"
#include "url/url.hpp"

namespace mirel::webkit {

using glib::adopt_ref;
using glib::handle;
using glib::signal_connections;

namespace {

// Where a view keeps its window's download gate, for the download-started signal.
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

// The view's settings the record decides: developer tools (on in debug builds when the record
// leaves them unset), script and the user agent; and no accelerated compositing on a software
// renderer, where it costs memory and time for nothing.
void apply_settings(WebKitSettings* settings, const toolkit::window_config& config,
                    renderer rendering) {
  webkit_settings_set_enable_javascript(settings, !config.javascript_disabled);
  webkit_settings_set_enable_developer_extras(settings, toolkit::devtools_enabled(config));
  if (config.user_agent) webkit_settings_set_user_agent(settings, config.user_agent->c_str());
  if (rendering == renderer::software)
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

}  // namespace

webkit_view::webkit_view(toolkit::window& owner, const toolkit::window_config& config,
                         const toolkit::webview_hooks& hooks, renderer rendering,
                         std::unique_ptr<save_dialog> dialog, const view_maker& make_view)
    : m_owner(owner), m_hooks(hooks) {
  m_downloads = std::make_unique<webkit_downloads>(std::move(dialog), hooks.app_origin);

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
  const std::string press_world(frame_press_world);
  const std::string press_handler(frame_press_handler);
  const std::string press_source(frame_press_script());
  const user_script_ptr press(webkit_user_script_new_for_world(
      press_source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, press_world.c_str(), nullptr, nullptr));
  webkit_user_content_manager_add_script(m_content.get(), press.get());
  webkit_user_content_manager_register_script_message_handler_in_world(
      m_content.get(), press_handler.c_str(), press_world.c_str());
  m_content_signals = signal_connections(m_content.get(), this);
  m_content_signals.connect(("script-message-received::" + press_handler).c_str(), &on_frame_press);

  m_view = make_view(m_content.get());
  apply_settings(webkit_web_view_get_settings(m_view.get()), config, rendering);
  g_object_set_data(G_OBJECT(m_view.get()), downloads_key, m_downloads.get());
  m_view_signals = signal_connections(m_view.get(), this);
  m_view_signals.connect("decide-policy", &on_decide_policy);
  m_view_signals.connect("load-changed", &on_load_changed);
  // Page requests arrive from the shell's web-process extension.
  m_view_signals.connect("user-message-received", &on_user_message);
}

webkit_view::~webkit_view() {
  // In this order: no handler of ours runs while the view's parts go.
  m_content_signals.disconnect();
  webkit_user_content_manager_unregister_script_message_handler_in_world(
      m_content.get(), std::string(frame_press_handler).c_str(),
      std::string(frame_press_world).c_str());
  m_recovery.reset();
  m_downloads.reset();
  m_view_signals.disconnect();
  g_object_set_data(G_OBJECT(m_view.get()), downloads_key, nullptr);
}

void webkit_view::load(const std::string& address) {
  m_recovery = std::make_unique<page_recovery>(m_view.get(), web_origin(address));
  webkit_web_view_load_uri(m_view.get(), address.c_str());
}

void webkit_view::eval(std::string_view script) {
  webkit_web_view_evaluate_javascript(m_view.get(), script.data(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

void webkit_view::route_download(WebKitDownload* download) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  auto* downloads =
      view ? static_cast<webkit_downloads*>(g_object_get_data(G_OBJECT(view), downloads_key))
           : nullptr;
  if (downloads)
    downloads->download_started(download);
  else
    webkit_downloads::refuse(download);
}

gboolean webkit_view::on_user_message(WebKitWebView*, WebKitUserMessage* message,
                                      gpointer self_ptr) {
  auto* self = static_cast<webkit_view*>(self_ptr);
  if (std::string_view(webkit_user_message_get_name(message)) != bridge_request_message)
    return FALSE;
  bridge_reply owned(message);
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (!parameters ||
      !g_variant_is_of_type(parameters, G_VARIANT_TYPE(bridge_request_format.data()))) {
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
  // The answer owns the reply and may be called late or never: dropped uncalled, the reply
  // refuses the request.
  toolkit::page_answer answer = [reply_owned = std::move(owned)](std::string text) mutable {
    reply_owned.answer(text.c_str());
  };
  const auto from = self->m_recovery && self->m_recovery->showing_error_page()
                        ? toolkit::request_sender::error_page
                        : toolkit::request_sender::page;
  self->m_hooks.on_page_message(self->m_owner, from, address, request, std::move(answer));
  return TRUE;
}

gboolean webkit_view::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                       WebKitPolicyDecisionType type, gpointer self_ptr) {
  auto* self = static_cast<webkit_view*>(self_ptr);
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
  const auto gesture = webkit_navigation_action_is_user_gesture(action) ? toolkit::user_gesture::yes
                                                                        : toolkit::user_gesture::no;
  constexpr auto frame = toolkit::navigation_frame::unknown;
  if (self->m_hooks.on_navigation &&
      !self->m_hooks.on_navigation(self->m_owner, uri ? uri : "", frame,
                                   self->m_input.attribute(frame, gesture))) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

void webkit_view::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self_ptr) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  static_cast<webkit_view*>(self_ptr)->m_downloads->document_committed(
      webkit_web_view_get_uri(view));
}

// The press just recorded reached a nested frame (the web process tells before it asks about
// any navigation that press leads to). What the message holds does not matter.
void webkit_view::on_frame_press(WebKitUserContentManager*, gpointer /*result*/,
                                 gpointer self_ptr) {
  static_cast<webkit_view*>(self_ptr)->m_input.last_press_was_in_a_frame();
}

}  // namespace mirel::webkit
