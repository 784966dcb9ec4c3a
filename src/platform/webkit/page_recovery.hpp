// Keeps a webview showing the app: tells the neutral recovery policy what WebKit reports (the web
// process ended, a load failed, a document committed, the network changed) and carries out its
// answer (the shell's own error page, a later load).
#pragma once

#include "platform/webkit/webkit_api.hpp"

#include <string>

#include "platform/glib/handle.hpp"
#include "toolkit/recovery_policy.hpp"

namespace mirel::webkit {

using glib::signal_connections;
using glib::source_id;

class page_recovery {
 public:
  // `view` outlives this object; `app_origin` is the origin of the window's first address.
  page_recovery(WebKitWebView* view, std::string app_origin);
  ~page_recovery() = default;
  page_recovery(const page_recovery&) = delete;
  page_recovery& operator=(const page_recovery&) = delete;

  // Whether the document now shown is the shell's error page: it has no route to the host.
  bool showing_error_page() const noexcept { return m_policy.showing_error_page(); }

 private:
  static void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                 gpointer self);
  static gboolean on_tls_failed(WebKitWebView*, gchar* uri, GTlsCertificate*, GTlsCertificateFlags,
                                gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static void on_network_changed(GNetworkMonitor*, gboolean available, gpointer self);

  void apply(toolkit::recovery_step step);

  WebKitWebView* m_view;
  toolkit::page_recovery_policy m_policy;
  std::string m_target;  // where the pending retry goes
  source_id m_timer;     // the pending retry
  // Last, so the handlers are disconnected first, before anything they reach goes.
  signal_connections m_view_signals;
  signal_connections m_network_signals;
};

}  // namespace mirel::webkit
