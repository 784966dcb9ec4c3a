// Downloads of one webview: the response decision, the download gate and the wait for the save
// dialog.
#include "platform/webkit/webkit_downloads.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/glib/handle.hpp"

namespace mirel::webkit {

using glib::gchar_ptr;
using glib::gobject_ptr;
using glib::share_ref;
using glib::signal_connections;

namespace {

// The first token of Content-Disposition, as WebKit reads it: "attachment" makes a download even
// of a type the view could show.
bool is_attachment(WebKitURIResponse* response) {
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  if (!headers) return false;
  const char* value = soup_message_headers_get_one(headers, "Content-Disposition");
  if (!value) return false;
  std::string_view text(value);
  const auto begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return false;
  text.remove_prefix(begin);
  text = text.substr(0, text.find_first_of("; \t"));
  return g_ascii_strcasecmp(std::string(text).c_str(), "attachment") == 0;
}

// WebKit writes Sec-Fetch-Site on the request itself from the origin of the document that started
// the navigation and every address it passed; a page can neither set nor drop it, unlike the
// Referer.
std::optional<toolkit::fetch_site> fetch_site_of(WebKitURIRequest* request) {
  SoupMessageHeaders* headers = request ? webkit_uri_request_get_http_headers(request) : nullptr;
  const char* value = headers ? soup_message_headers_get_one(headers, "Sec-Fetch-Site") : nullptr;
  if (!value) return std::nullopt;
  return toolkit::parse_fetch_site(value);
}

std::string request_uri(WebKitURIRequest* request) {
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  return uri ? uri : "";
}

// A file name for the dialog to start from: the last part of what the server suggested, never a
// path, never empty.
std::string proposed_name(const char* suggested) {
  std::string name;
  if (suggested && *suggested) {
    gchar_ptr base(g_path_get_basename(suggested));
    name = base.get();
  }
  if (name.empty() || name == "." || name == ".." || name == G_DIR_SEPARATOR_S) name = "download";
  return name;
}

// A refused download must never reach WebKit's default destination (the download folder).
gboolean cancel_instead_of_destination(WebKitDownload* download, gchar*, gpointer) {
  webkit_download_cancel(download);
  return TRUE;
}

}  // namespace

struct webkit_downloads::pending {
  webkit_downloads* owner = nullptr;
  gobject_ptr<WebKitDownload> download;
  signal_connections download_signals;
  // Made from a download link, not offered at a response decision.
  bool link = false;
  // Set once WebKit asked where to write: the download waits for its turn at the dialog.
  bool wants_destination = false;
  std::string proposed_name;
};

webkit_downloads::webkit_downloads(std::unique_ptr<save_dialog> dialog, std::string app_origin)
    : m_policy(std::move(app_origin)), m_dialog(std::move(dialog)) {}

webkit_downloads::~webkit_downloads() {
  m_asking = nullptr;
  m_dialog.reset();
  while (!m_pending.empty()) {
    auto p = detach(m_pending.back().get());
    webkit_download_cancel(p->download.get());
  }
}

void webkit_downloads::document_committed(const char* uri) { m_document = uri ? uri : ""; }

void webkit_downloads::decide_response(WebKitResponsePolicyDecision* decision) {
  auto* policy = WEBKIT_POLICY_DECISION(decision);
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  const bool attachment = is_attachment(response);
  if (!attachment && webkit_response_policy_decision_is_mime_type_supported(decision)) {
    webkit_policy_decision_use(policy);
    return;
  }
  WebKitURIRequest* request = webkit_response_policy_decision_get_request(decision);
  const char* address = webkit_uri_response_get_uri(response);
  // The request is the last one, after every redirect; WebKit keeps no earlier address here, and
  // names no starting document (initiator unknown): Sec-Fetch-Site speaks for both.
  const toolkit::download_facts facts{
      m_document,
      {address ? address : ""},
      webkit_response_policy_decision_is_main_frame_main_resource(decision) != FALSE,
      std::nullopt,
      fetch_site_of(request)};
  const auto verdict = m_policy.judge(facts, m_offered.size() + m_pending.size());
  if (verdict != toolkit::download_verdict::offer) {
    // Ignored, the response makes no download at all, so nothing can pick a destination.
    toolkit::report_refusal(verdict, facts.chain.back());
    webkit_policy_decision_ignore(policy);
    return;
  }
  m_offered.push_back(request_uri(request));
  webkit_policy_decision_download(policy);
}

void webkit_downloads::download_started(WebKitDownload* download) {
  const auto uri = request_uri(webkit_download_get_request(download));
  const auto offered = std::find(m_offered.begin(), m_offered.end(), uri);
  const bool link = offered == m_offered.end();
  if (link) {
    // No response decision offered it: WebKit made it from a download link's navigation action,
    // without asking about a response. Judged by the link's address now, before anything is
    // fetched, and by the final one once the response is in (on_decide_destination).
    const auto verdict = m_policy.judge(link_facts(uri), m_offered.size() + m_pending.size());
    if (verdict != toolkit::download_verdict::offer) {
      toolkit::report_refusal(verdict, uri);
      refuse(download);
      return;
    }
  } else {
    m_offered.erase(offered);
  }
  auto p = std::make_unique<pending>();
  p->link = link;
  p->owner = this;
  p->download = share_ref(download);
  p->download_signals = signal_connections(download, p.get());
  p->download_signals.connect("decide-destination", &on_decide_destination);
  p->download_signals.connect("finished", &on_finished);
  m_pending.push_back(std::move(p));
}

void webkit_downloads::refuse(WebKitDownload* download) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(&cancel_instead_of_destination),
                   nullptr);
  webkit_download_cancel(download);
}

toolkit::download_facts webkit_downloads::link_facts(std::string first,
                                                     const char* final_address) const {
  // WebKit names neither the frame nor the document that clicked, and a download's request
  // carries no Sec-Fetch-Site; the link's own addresses speak for it.
  toolkit::download_facts facts{
      .document = m_document, .chain = {std::move(first)}, .start = toolkit::download_start::link};
  if (final_address) facts.chain.emplace_back(final_address);
  return facts;
}

gboolean webkit_downloads::on_decide_destination(WebKitDownload* download, gchar* suggested_name,
                                                 gpointer pending_ptr) {
  auto* p = static_cast<pending*>(pending_ptr);
  if (p->link && !p->wants_destination) {
    // The response is in: where the link's redirects, if any, ended.
    WebKitURIResponse* response = webkit_download_get_response(download);
    const char* final_address = response ? webkit_uri_response_get_uri(response) : nullptr;
    auto* self = p->owner;
    const auto first = request_uri(webkit_download_get_request(download));
    const auto verdict =
        self->m_policy.judge(self->link_facts(first, final_address ? final_address : ""));
    if (verdict != toolkit::download_verdict::offer) {
      toolkit::report_refusal(verdict, final_address ? final_address : first);
      const auto taken = self->detach(p);
      webkit_download_cancel(download);
      return TRUE;
    }
  }
  if (!p->wants_destination) {
    p->wants_destination = true;
    p->proposed_name = proposed_name(suggested_name);
    p->owner->ask_next();
  }
  // Handled: WebKit waits (writing nothing) until the dialog sets a destination or cancels.
  return TRUE;
}

void webkit_downloads::ask_next() {
  if (m_asking) return;
  const auto next = std::find_if(m_pending.begin(), m_pending.end(),
                                 [](const auto& p) { return p->wants_destination; });
  if (next == m_pending.end()) return;
  m_asking = next->get();
  m_dialog->ask(m_asking->proposed_name,
                [this](std::optional<std::string> destination) { chosen(std::move(destination)); });
}

void webkit_downloads::stop_asking() {
  m_asking = nullptr;
  m_dialog->withdraw();
}

void webkit_downloads::chosen(std::optional<std::string> destination) {
  pending* asking = std::exchange(m_asking, nullptr);
  if (asking) {
    const auto taken = detach(asking);
    if (destination) {
      // The dialog asked before choosing an existing file, so replacing it is what the user said.
      webkit_download_set_allow_overwrite(taken->download.get(), TRUE);
      webkit_download_set_destination(taken->download.get(), destination->c_str());
    } else {
      webkit_download_cancel(taken->download.get());
    }
  }
  ask_next();
}

void webkit_downloads::on_finished(WebKitDownload*, gpointer pending_ptr) {
  // Ended (failed, or cancelled by WebKit), perhaps while the dialog was open for it.
  auto* p = static_cast<pending*>(pending_ptr);
  auto* self = p->owner;
  const bool asked = self->m_asking == p;
  const auto taken = self->detach(p);
  if (asked) {
    self->stop_asking();
    self->ask_next();
  }
}

std::unique_ptr<webkit_downloads::pending> webkit_downloads::detach(pending* p) {
  const auto it =
      std::find_if(m_pending.begin(), m_pending.end(), [p](const auto& q) { return q.get() == p; });
  std::unique_ptr<pending> taken = std::move(*it);
  m_pending.erase(it);
  taken->download_signals.disconnect();
  return taken;
}

}  // namespace mirel::webkit
