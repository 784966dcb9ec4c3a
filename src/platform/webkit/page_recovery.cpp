// WebKit's side of page recovery: its signals in, the policy's steps out.
#include "platform/webkit/page_recovery.hpp"

#include <chrono>
#include <utility>

namespace mirel::webkit {

namespace {

using clock = toolkit::page_recovery_policy::clock;

// A null `error` matches none of these, so it counts as a real failure and reaches the policy with
// an empty message.
bool is_benign(const GError* error) {
  // Cancelled loads, navigations a policy handler refused, and downloads are no failures.
  return g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
         g_error_matches(error, WEBKIT_POLICY_ERROR,
                         WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
         g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD);
}

}  // namespace

// The network monitor is GLib's shared one and outlives this object, so its handler has to be
// disconnected when this goes. Connecting in the body means that every member is ready before a
// signal can arrive.
page_recovery::page_recovery(WebKitWebView* view, std::string app_origin)
    : m_view(view),
      m_policy(std::move(app_origin)),
      m_view_signals(view, this),
      m_network_signals(g_network_monitor_get_default(), this) {
  // A view destroyed with its window has dropped our handlers already: they are let go by data,
  // which finds none left then instead of warning.
  m_view_signals.connect("web-process-terminated", &on_terminated);
  m_view_signals.connect("load-failed", &on_load_failed);
  m_view_signals.connect("load-failed-with-tls-errors", &on_tls_failed);
  m_view_signals.connect("load-changed", &on_load_changed);
  m_network_signals.connect("network-changed", &on_network_changed);
}

void page_recovery::on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                  gpointer self_ptr) {
  // The process was ended on request through WebKit's API, not by a crash or the memory limit: the
  // policy is not told, so no recovery starts.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  auto* self = static_cast<page_recovery*>(self_ptr);
  const char* uri = webkit_web_view_get_uri(view);
  self->apply(self->m_policy.process_ended(clock::now(), uri ? uri : ""));
}

gboolean page_recovery::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                       gpointer self_ptr) {
  auto* self = static_cast<page_recovery*>(self_ptr);
  if (is_benign(error)) return FALSE;
  auto step = self->m_policy.load_failed(clock::now(), toolkit::failure_kind::unreachable,
                                         uri ? uri : "", error ? error->message : "");
  // Without a step the failure is left to WebKit's own handling; TRUE below stops that, so it
  // cannot replace what the step loads.
  if (!step) return FALSE;
  self->apply(std::move(*step));
  return TRUE;
}

// Returning TRUE also keeps WebKit from emitting load-failed for the same load, so the policy
// hears of it once, as untrusted and not as unreachable.
gboolean page_recovery::on_tls_failed(WebKitWebView*, gchar* uri, GTlsCertificate*,
                                      GTlsCertificateFlags, gpointer self_ptr) {
  auto* self = static_cast<page_recovery*>(self_ptr);
  auto step = self->m_policy.load_failed(clock::now(), toolkit::failure_kind::untrusted,
                                         uri ? uri : "", "");
  if (step) self->apply(std::move(*step));
  // Handled either way: WebKit is never asked to allow the certificate.
  return TRUE;
}

void page_recovery::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self_ptr) {
  auto* self = static_cast<page_recovery*>(self_ptr);
  // The signal also comes for the start, redirects and the finish; from the commit on, the view's
  // address and main resource are those of the new document.
  if (event != WEBKIT_LOAD_COMMITTED) return;
  const char* uri = webkit_web_view_get_uri(view);
  WebKitWebResource* resource = webkit_web_view_get_main_resource(view);
  WebKitURIResponse* response = resource ? webkit_web_resource_get_response(resource) : nullptr;
  // A server's 503 is passed on as 503, a document without a response as 0.
  const guint status = response ? webkit_uri_response_get_status_code(response) : 0;
  self->apply(self->m_policy.committed(clock::now(), uri ? uri : "", status));
}

// GLib may emit this again with `available` unchanged, so the policy can get the same value twice
// in a row.
void page_recovery::on_network_changed(GNetworkMonitor*, gboolean available, gpointer self_ptr) {
  auto* self = static_cast<page_recovery*>(self_ptr);
  self->apply(self->m_policy.network_changed(available));
}

// Carries out one step: at most one retry is pending, since a new one replaces the old. A step
// that neither cancels nor retries leaves a pending retry running, even when it shows the error
// page.
void page_recovery::apply(toolkit::recovery_step step) {
  if (step.cancel_retry || step.retry) m_timer.reset();
  if (step.error_page)
    webkit_web_view_load_alternate_html(m_view, step.error_page->c_str(),
                                        std::string(toolkit::error_page_address).c_str(), nullptr);
  if (!step.retry) return;
  // Kept in a member because the timeout runs after `step` is gone.
  m_target = std::move(step.retry->address);
  m_timer = source_id(g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(step.retry->delay.count()),
      [](gpointer self_ptr) -> gboolean {
        auto* self = static_cast<page_recovery*>(self_ptr);
        // Were the id still held, a later reset() would try to remove a source that GLib has
        // already destroyed.
        self->m_timer.release();  // it ends with this call
        webkit_web_view_load_uri(self->m_view, self->m_target.c_str());
        return G_SOURCE_REMOVE;
      },
      this, nullptr));
}

}  // namespace mirel::webkit
