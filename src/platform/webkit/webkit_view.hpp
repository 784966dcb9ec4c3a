// One window's webview, WebKit's side: the page scripts and the frame-press world, the view's
// settings the record decides, the page bridge's relay, the navigation and response decisions,
// downloads and recovery. The window module makes the view in its own context or session, puts it
// in its widgets and tells input() of the user's presses.
#pragma once

#include "platform/webkit/webkit_api.hpp"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/glib/handle.hpp"
#include "platform/webkit/page_recovery.hpp"
#include "platform/webkit/render_policy.hpp"
#include "platform/webkit/save_dialog.hpp"
#include "platform/webkit/webkit_downloads.hpp"
#include "toolkit/config.hpp"
#include "toolkit/user_input.hpp"
#include "toolkit/window_backend.hpp"

namespace mirel::webkit {

// Main thread only.
class webkit_view {
 public:
  // Makes the view with `content` as its user content manager.
  using view_maker = std::function<glib::gobject_ptr<WebKitWebView>(WebKitUserContentManager*)>;

  // `owner` is the window the hooks are told of and outlives this object; `dialog` asks for the
  // downloads' files.
  webkit_view(toolkit::window& owner, const toolkit::window_config& config,
              const toolkit::webview_hooks& hooks, renderer rendering,
              std::unique_ptr<save_dialog> dialog, const view_maker& make_view);
  ~webkit_view();
  webkit_view(const webkit_view&) = delete;
  webkit_view& operator=(const webkit_view&) = delete;

  WebKitWebView* view() const noexcept { return m_view.get(); }
  // The user's presses, as the window module sees them; a press that lands in a nested frame is
  // marked here (the frame-press script tells).
  toolkit::input_tracker& input() noexcept { return m_input; }
  const toolkit::input_tracker& input() const noexcept { return m_input; }

  // Loads the window's first address, whose origin recovery keeps the view on.
  void load(const std::string& address);
  void eval(std::string_view script);

  // Every download WebKit makes, whoever asked for it, is handed here first (the module connects
  // it to its context's or session's download-started): it goes to the downloads of its view, and
  // is refused when it belongs to no view of ours.
  static void route_download(WebKitDownload* download);

 private:
  static gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer self_ptr);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self_ptr);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self_ptr);
  static void on_frame_press(WebKitUserContentManager*, gpointer result, gpointer self_ptr);

  toolkit::window& m_owner;
  toolkit::webview_hooks m_hooks;
  toolkit::input_tracker m_input;
  glib::gobject_ptr<WebKitUserContentManager> m_content;
  glib::gobject_ptr<WebKitWebView> m_view;
  std::unique_ptr<webkit_downloads> m_downloads;
  std::unique_ptr<page_recovery> m_recovery;
  glib::signal_connections m_content_signals;
  glib::signal_connections m_view_signals;
};

}  // namespace mirel::webkit
