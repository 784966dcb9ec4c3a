// Which downloads a window offers to save: one rule over what any webview can tell about a
// download when it starts, fed by each backend from its own events.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirel::toolkit {

// What the webview knows when a download starts. A backend fills what its webview tells and
// leaves the rest unknown; the rule then rests on the facts every webview gives.
struct download_facts {
  // Address of the top-level document the navigation leaves ("" when there is none).
  std::string document;
  // The navigation's addresses, first request to final response, redirects in between. Empty
  // when the download is no navigation's response: a download link, a script's blob, a frame's.
  std::vector<std::string> chain;
  // Whether the navigation is the top-level frame's; unknown when the webview does not say.
  std::optional<bool> main_frame;
  // Origin of the document that started the navigation; unknown when the webview does not say.
  std::optional<std::string> initiator;
};

enum class download_verdict {
  offer,
  not_a_navigation,
  not_the_top_level_document,
  document_not_app_origin,
  response_not_app_origin,
  initiator_not_app_origin,
  too_many_waiting,
};

// At most this many downloads wait for the save dialog at once; more are refused, so a page
// cannot pile up held downloads behind one dialog.
inline constexpr std::size_t max_waiting_downloads = 8;

// Immutable. A download is offered only when it is the response of a top-level navigation that
// leaves an app-origin document, that response came from the app origin (the final address,
// after every redirect), and, where the webview says who started the navigation, the app
// document started it. Another origin's file never reaches the save dialog, whichever document
// sent the page there.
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

  std::string m_app_origin;
};

// The reason a refused download's stderr line gives.
std::string_view describe(download_verdict verdict);

}  // namespace mirel::toolkit
