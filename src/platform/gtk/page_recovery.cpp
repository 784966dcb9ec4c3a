// Reloads after the web process dies; the built-in error page and its retries after a failed load.
#include "platform/gtk/page_recovery.hpp"

#include <chrono>
#include <utility>

namespace mirel::gtk {

using glib::source_id;

namespace {

// The address the error page is shown under: no host, so the page has no origin to act for, and
// the page permissions grant it nothing.
constexpr const char* error_page_address = "about:blank";

std::string host_of(const std::string& address) {
  const std::string origin = origin_of(address);
  const auto start = origin.find("://");
  return start == std::string::npos ? std::string() : origin.substr(start + 3);
}

bool is_benign(const GError* error) {
  // Cancelled loads, navigations a policy handler refused, and downloads are no failures.
  return g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
         g_error_matches(error, WEBKIT_POLICY_ERROR,
                         WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
         g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD);
}

}  // namespace

page_recovery::page_recovery(WebKitWebView* view, std::string app_origin)
    : m_view(view),
      m_app_origin(std::move(app_origin)),
      m_target(m_app_origin + "/"),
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
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  auto* self = static_cast<page_recovery*>(self_ptr);
  const char* uri = webkit_web_view_get_uri(view);
  // The error page stands for the address it will retry; any other page is reloaded itself.
  const std::string target =
      self->m_showing_error || !uri ? self->m_target : recovery_address(uri, self->m_app_origin);
  const auto delay = self->m_reloads.next_reload(std::chrono::steady_clock::now());
  if (!delay) {
    // The reloads are spent: the page stays on the error page until the user asks again.
    self->cancel_timer();
    self->show_error(failure_kind::process_given_up, target, "");
    return;
  }
  // A long wait (the page keeps crashing) is shown as such rather than as a blank window.
  if (*delay > std::chrono::seconds(3)) self->show_error(failure_kind::process_ended, target, "");
  self->schedule(*delay, target);
}

gboolean page_recovery::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                       gpointer self_ptr) {
  auto* self = static_cast<page_recovery*>(self_ptr);
  if (is_benign(error)) return FALSE;
  const std::string failed = uri ? uri : "";
  if (failed == error_page_address) return FALSE;
  self->show_error(failure_kind::unreachable, failed, error ? error->message : "");
  self->schedule(self->m_unreachable.next_delay(std::chrono::steady_clock::now()), self->m_target);
  return TRUE;
}

gboolean page_recovery::on_tls_failed(WebKitWebView*, gchar* uri, GTlsCertificate*,
                                      GTlsCertificateFlags, gpointer self_ptr) {
  auto* self = static_cast<page_recovery*>(self_ptr);
  // Never an exception for the certificate: the page is not shown, whatever the user does.
  self->show_error(failure_kind::untrusted, uri ? uri : "", "The certificate is not trusted.");
  self->schedule(self->m_unreachable.next_delay(std::chrono::steady_clock::now()), self->m_target);
  return TRUE;
}

void page_recovery::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self_ptr) {
  auto* self = static_cast<page_recovery*>(self_ptr);
  if (event != WEBKIT_LOAD_COMMITTED) return;
  const char* raw = webkit_web_view_get_uri(view);
  const std::string uri = raw ? raw : "";
  if (self->m_error_pending && uri == error_page_address) {
    self->m_error_pending = false;
    self->m_showing_error = true;
    return;
  }
  self->m_showing_error = false;
  self->m_error_pending = false;
  if (origin_of(uri) != self->m_app_origin) return;
  WebKitWebResource* resource = webkit_web_view_get_main_resource(view);
  WebKitURIResponse* response = resource ? webkit_web_resource_get_response(resource) : nullptr;
  const guint status = response ? webkit_uri_response_get_status_code(response) : 0;
  if (status >= 500 && status <= 599) {
    self->show_error(failure_kind::server_error, uri,
                     "The server answered with status " + std::to_string(status) + ".");
    self->schedule(self->m_unreachable.next_delay(std::chrono::steady_clock::now()),
                   self->m_target);
    return;
  }
  // The app answered: the next failure starts its back-off afresh.
  self->m_unreachable.succeeded();
  self->cancel_timer();
}

void page_recovery::on_network_changed(GNetworkMonitor*, gboolean available, gpointer self_ptr) {
  auto* self = static_cast<page_recovery*>(self_ptr);
  // A network that came back helps a page that could not be reached, not one whose process
  // keeps ending.
  if (available && (self->m_showing_error || self->m_error_pending) &&
      self->m_error_kind != failure_kind::process_given_up)
    self->retry_now();
}

void page_recovery::show_error(failure_kind kind, const std::string& failed,
                               const std::string& detail) {
  m_target = recovery_address(failed, m_app_origin);
  m_error_kind = kind;
  const std::string page =
      error_page_html(kind, host_of(failed.empty() ? m_target : failed), detail, m_target);
  m_error_pending = true;
  webkit_web_view_load_alternate_html(m_view, page.c_str(), error_page_address, nullptr);
}

void page_recovery::schedule(backoff::duration delay, std::string target) {
  cancel_timer();
  m_target = std::move(target);
  m_timer = source_id(g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
      [](gpointer self_ptr) -> gboolean {
        auto* self = static_cast<page_recovery*>(self_ptr);
        self->m_timer.release();  // it ends with this call
        webkit_web_view_load_uri(self->m_view, self->m_target.c_str());
        return G_SOURCE_REMOVE;
      },
      this, nullptr));
}

void page_recovery::cancel_timer() { m_timer.reset(); }

void page_recovery::retry_now() { schedule(backoff::duration(0), m_target); }

}  // namespace mirel::gtk
