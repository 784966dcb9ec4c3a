// Keeps a webview showing the app: reloads after the web process dies, and shows the shell's own
// error page when a load fails, retrying until the app origin answers.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "platform/glib/handle.hpp"
#include "platform/gtk/error_page.hpp"
#include "platform/gtk/recovery_policy.hpp"

namespace mirel::gtk {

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
  bool showing_error_page() const noexcept { return m_showing_error; }

 private:
  static void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                 gpointer self);
  static gboolean on_tls_failed(WebKitWebView*, gchar* uri, GTlsCertificate*, GTlsCertificateFlags,
                                gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static void on_network_changed(GNetworkMonitor*, gboolean available, gpointer self);

  void show_error(failure_kind kind, const std::string& failed, const std::string& detail);
  void schedule(backoff::duration delay, std::string target);
  void cancel_timer();
  void retry_now();

  WebKitWebView* m_view;
  std::string m_app_origin;
  reload_policy m_reloads = web_process_reloads();
  backoff m_unreachable = unreachable_backoff();
  std::string m_target;  // where the pending or next retry goes
  source_id m_timer;     // the pending retry
  bool m_showing_error = false;
  bool m_error_pending = false;  // the error page was asked for and has not committed yet
  failure_kind m_error_kind = failure_kind::unreachable;  // what the error page last shown says
  // Last, so the handlers are disconnected first, before anything they reach goes.
  signal_connections m_view_signals;
  signal_connections m_network_signals;
};

}  // namespace mirel::gtk
