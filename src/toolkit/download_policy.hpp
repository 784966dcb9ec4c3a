// Which downloads a window offers to save: one rule over what any webview can tell about a
// download when it starts, fed by each backend from its own events.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirel::toolkit {

// How the document that started a navigation stands to the navigation's addresses, as the
// webview's own Fetch Metadata header (Sec-Fetch-Site) on the final request says. A page cannot
// set or drop it, unlike the Referer.
enum class fetch_site {
  // No document started it: the shell's own load, or the user's.
  none,
  // The starting document and every address on the way share one origin.
  same_origin,
  // Otherwise: another origin of the same site, or another site, started it or was passed.
  same_site,
  cross_site,
};

// The value of a Sec-Fetch-Site header; unknown for a missing or unrecognised one.
std::optional<fetch_site> parse_fetch_site(std::string_view header);

// How a download came about.
enum class download_start {
  // The response of a navigation: `chain` holds the navigation's addresses.
  navigation,
  // A document asked for it without navigating: a download link (`<a download>`) to an address
  // or to a blob a script made. Webviews honour such a link only to the clicking document's own
  // origin (a blob carries the origin of the document that made it; WebKit and Chromium ignore
  // the attribute on a link to another origin and navigate instead) and turn one that a redirect
  // takes to another origin into a navigation. `chain` holds the link's address first and, once
  // the webview tells it, the final address after redirects.
  link,
};

// What the webview knows when a download starts. A backend fills what its webview tells and
// leaves the rest unknown; the rule then rests on the facts every webview gives.
struct download_facts {
  // Address of the top-level document the navigation leaves ("" when there is none).
  std::string document;
  // The navigation's addresses, first request to final response, redirects in between. Empty
  // when the download is no navigation's response: a download link, a script's blob, a frame's.
  std::vector<std::string> chain;
  // Whether the navigation is the top-level frame's; unknown when the webview does not say.
  std::optional<bool> main_frame = std::nullopt;
  // Origin of the document that started the navigation; unknown when the webview does not say.
  std::optional<std::string> initiator = std::nullopt;
  // Sec-Fetch-Site of the final request; unknown when the webview does not show it (defaulted,
  // so a webview that never does need not name it).
  std::optional<fetch_site> site = std::nullopt;
  download_start start = download_start::navigation;
};

enum class download_verdict {
  offer,
  not_a_navigation,
  not_the_top_level_document,
  document_not_app_origin,
  response_not_app_origin,
  initiator_not_app_origin,
  not_the_app_documents_navigation,
  too_many_waiting,
};

// At most this many downloads wait for the save dialog at once; more are refused, so a page
// cannot pile up held downloads behind one dialog. Each waiting download keeps its connection, and
// over HTTP/1.1 webviews open six per host: four leave the app page two of its own.
inline constexpr std::size_t max_waiting_downloads = 4;

// Immutable. A download is offered only while an app-origin document is the top-level one, and
// only when it is either
// - the response of a top-level navigation that leaves that document, from the app origin (the
//   final address, after every redirect), or
// - a download link of the app's: to a blob whose origin is the app origin, or to an address of
//   the app origin whose final address, after redirects, is of the app origin too;
// and, where the webview says who started it, the app document did: by naming the starting
// origin, or by a Sec-Fetch-Site of same-origin (none, for the shell's own load, passes too).
// Another origin's file never reaches the save dialog, whichever document sent the page there,
// and a frame of another origin gets nothing: its blobs and download links carry its own origin.
class download_policy {
 public:
  // `app_origin` is the serialized app origin ("https://host[:port]"); empty offers nothing.
  explicit download_policy(std::string app_origin);

  download_verdict judge(const download_facts& facts) const;
  // The same, for a download that would wait behind `waiting` others for the save dialog.
  download_verdict judge(const download_facts& facts, std::size_t waiting) const;

  const std::string& app_origin() const noexcept { return m_app_origin; }

 private:
  bool is_app_origin(std::string_view address) const;
  bool is_app_blob(std::string_view address) const;
  download_verdict judge_addresses(const download_facts& facts) const;

  std::string m_app_origin;
};

// The reason a refused download's stderr line gives.
std::string_view describe(download_verdict verdict);

// The stderr line for a download of `address` refused with `verdict`
// ("mirel: download refused (<reason>): <address>"), and writing it.
std::string refusal_line(download_verdict verdict, std::string_view address);
void report_refusal(download_verdict verdict, std::string_view address);

}  // namespace mirel::toolkit
