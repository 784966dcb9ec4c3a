// Downloads of one webview: which responses may become downloads, and the save dialog every
// download passes before WebKit writes a byte (asked through save_dialog, the window module's).
#pragma once

#include "platform/webkit/webkit_api.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/glib/handle.hpp"
#include "platform/webkit/save_dialog.hpp"
#include "toolkit/download_policy.hpp"

namespace mirel::webkit {

// Main thread only. Feeds the download rule what WebKit tells (see decide_response) and carries
// out its answer: an offered download starts only once the user has picked its file in a save
// dialog (which asks before replacing a file); everything else is refused before WebKit picks a
// destination, so nothing is written.
class webkit_downloads {
 public:
  // `dialog` asks the user for each download's file; `app_origin` is the serialized origin whose
  // top-level documents may offer files ("https://host[:port]").
  webkit_downloads(std::unique_ptr<save_dialog> dialog, std::string app_origin);
  // Cancels every download still waiting for the user and closes the dialog.
  ~webkit_downloads();

  webkit_downloads(const webkit_downloads&) = delete;
  webkit_downloads& operator=(const webkit_downloads&) = delete;

  // The view committed a top-level document at `uri`: the document its navigations leave.
  void document_committed(const char* uri);
  // Decides a response explicitly: shown when the view can display it and it is no attachment;
  // otherwise offered as a download when the rule says so, and dropped with a stderr line when
  // not. WebKit tells whether the response is the main frame's main resource, the final address
  // after redirects, and, in the final request's Sec-Fetch-Site, whether the document that
  // started the navigation and every address on the way are of one origin. It does not name the
  // starting document.
  void decide_response(WebKitResponsePolicyDecision* decision);
  // WebKit made a download for this view: one that decide_response offered, or one of a download
  // link (`<a download>`, to an address or a blob), which WebKit makes from the link's navigation
  // action without asking about a response. Such a link is judged by its address at once, and by
  // the final address once the response is in; WebKit names neither the frame nor the document
  // that clicked it, and ignores the attribute on a link to another origin than the clicking
  // document's (a blob carries its maker's origin), so the address speaks for the document.
  // Whatever the rule refuses is cancelled before a destination is picked.
  void download_started(WebKitDownload* download);

  // Cancels a download that belongs to no window we know; it never reaches a destination.
  static void refuse(WebKitDownload* download);

 private:
  struct pending;

  static gboolean on_decide_destination(WebKitDownload* download, gchar* suggested_name,
                                        gpointer pending_ptr);
  static void on_finished(WebKitDownload* download, gpointer pending_ptr);

  // The facts of a download link to `first`, with the response's final address when known.
  toolkit::download_facts link_facts(std::string first, const char* final_address = nullptr) const;
  // Opens the dialog for the first download waiting for a destination, unless it is open.
  void ask_next();
  // Hides the dialog; the download it was open for is no longer asked about.
  void stop_asking();
  // The dialog's answer for the download it was open for: where it goes, or nothing.
  void chosen(std::optional<std::string> destination);
  // Takes `p` out of the list and disconnects it from its download.
  std::unique_ptr<pending> detach(pending* p);

  toolkit::download_policy m_policy;
  // Address of the committed top-level document.
  std::string m_document;
  // Request addresses of responses offered as downloads whose download has not started yet.
  std::vector<std::string> m_offered;
  // Started downloads without a destination yet; with m_offered, what waits for the dialog.
  std::vector<std::unique_ptr<pending>> m_pending;
  // Asks about one download at a time: m_asking.
  std::unique_ptr<save_dialog> m_dialog;
  pending* m_asking = nullptr;
};

}  // namespace mirel::webkit
