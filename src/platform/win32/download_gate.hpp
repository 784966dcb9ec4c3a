// What WebView2 tells about a download, turned into the facts the neutral download rule judges.
// Kept apart from the webview so that tests can table it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/download_policy.hpp"

namespace mirel::win32 {

// Main thread only. WebView2 tells, per top-level navigation, its address and each redirect's
// (NavigationStarting again with the same NavigationId); at DownloadStarting only the download's
// address (its DownloadOperation's Uri) and, through the webview, the committed top-level
// document (Source). It names neither the frame nor the document that started a navigation or a
// download. So a download is taken to be the response of the top-level navigation under way when
// its address is one of that navigation's addresses, and that navigation's chain speaks for it;
// otherwise (a frame's, an `<a download>` link's, a script's blob) it is no navigation's. Frame
// and initiator stay unknown, and the rule rests on the document and the final address.
class download_gate {
 public:
  // `app_origin`: the serialized origin ("https://host[:port]") whose documents may offer files.
  explicit download_gate(std::string app_origin);

  // A top-level navigation starts, or is redirected (the same `id`), to `uri`; `allowed` is false
  // when the shell cancelled it.
  void navigation_starting(std::uint64_t id, std::string_view uri, bool allowed);
  // A top-level document was committed: the navigation under way became a page, not a download.
  void document_committed();

  // The neutral facts of a download of `uri` while `document` is the address of the committed
  // top-level document.
  toolkit::download_facts facts(std::string_view uri, std::string_view document) const;
  struct decision {
    toolkit::download_verdict verdict;
    // What a refusal names: the final address where the navigation is known, else the
    // download's own.
    std::string address;
  };
  // Judges a download with `waiting` others held for the save dialog. An offered download uses
  // up its navigation: a second download of it is no navigation's.
  decision admit(std::string_view uri, std::string_view document, std::size_t waiting);

 private:
  toolkit::download_policy m_policy;
  std::uint64_t m_navigation = 0;
  // The addresses of the navigation under way, first request to last redirect; empty when there
  // is none.
  std::vector<std::string> m_chain;
};

// The stderr line of a refused download, as the Linux backend writes it (without its line feed).
std::string refusal_line(toolkit::download_verdict verdict, std::string_view address);

}  // namespace mirel::win32
