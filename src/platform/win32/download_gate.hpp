// Which downloads a WebView2 window lets start: the decision alone, kept apart from the webview so
// that tests can table it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mirel::win32 {

// Main thread only. A download goes on only when it is the response of the top-level navigation
// under way, that navigation is leaving a document of the app origin, and it is the first download
// of that navigation. WebView2 says neither which frame nor which document started a download, so
// the one it could come from is matched by address: downloads of frames, of `<a download>` links
// and of scripts (blob addresses among them) start without a top-level navigation to their
// address and are refused.
class download_gate {
 public:
  enum class verdict { allowed, other_origin, not_top_level_navigation };

  // `app_origin`: the serialized origin ("https://host[:port]") whose documents may offer files.
  explicit download_gate(std::string app_origin);

  // A top-level navigation starts, or is redirected (the same `id`), to `uri`; `allowed` is false
  // when the shell cancelled it.
  void navigation_starting(std::uint64_t id, std::string_view uri, bool allowed);
  // A top-level document was committed: the navigation under way became a page, not a download.
  void document_committed();
  // Decides a download of `uri` while `document` is the address of the committed top-level
  // document. An allowed download uses up its navigation.
  verdict admit(std::string_view uri, std::string_view document);

 private:
  std::string m_app_origin;
  std::uint64_t m_navigation = 0;
  // The addresses of the navigation under way, redirects included; empty when there is none.
  std::vector<std::string> m_targets;
};

std::string_view describe(download_gate::verdict v);

}  // namespace mirel::win32
