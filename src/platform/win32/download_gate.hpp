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
// (NavigationStarting again with the same NavigationId), and the same of every nested frame's
// navigation (FrameNavigationStarting); at DownloadStarting only the download's address (its
// DownloadOperation's Uri) and, through the webview, the committed top-level document (Source).
// It names neither the frame nor the document that started a navigation or a download. So a
// download is taken to be
// - the response of the top-level navigation under way when its address is one of that
//   navigation's addresses, and that navigation's chain speaks for it;
// - a frame's when a frame's navigation since the top-level document was committed went to its
//   address (a frame's link to another origin is a navigation: Chromium ignores its download
//   attribute, and turns a download link redirected to another origin into a navigation);
// - otherwise a download link's (`<a download>`, to an address or a script's blob), which
//   Chromium honours only to the clicking document's own origin, so the address speaks for it.
// Initiator stays unknown, and the rule rests on the document and the addresses.
class download_gate {
 public:
  // `app_origin`: the serialized origin ("https://host[:port]") whose documents may offer files.
  explicit download_gate(std::string app_origin);

  // A top-level navigation starts, or is redirected (the same `id`), to `uri`; `allowed` is false
  // when the shell cancelled it.
  void navigation_starting(std::uint64_t id, std::string_view uri, bool allowed);
  // A nested frame's navigation starts, or is redirected, to `uri`, whether the shell let it or
  // not: a download of that address is the frame's.
  void frame_navigation_starting(std::string_view uri);
  // A top-level document was committed: the navigation under way became a page, not a download,
  // and the frames of the document it replaced are gone.
  void document_committed();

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
  // The neutral facts of a download of `uri` while `document` is the address of the committed
  // top-level document.
  toolkit::download_facts facts(std::string_view uri, std::string_view document) const;

  toolkit::download_policy m_policy;
  std::uint64_t m_navigation = 0;
  // The addresses of the navigation under way, first request to last redirect; empty when there
  // is none.
  std::vector<std::string> m_chain;
  // Where the frames of the committed document navigated, up to a bound; past it, every download
  // that is not the top-level navigation's may be a frame's.
  std::vector<std::string> m_frame_addresses;
  bool m_frames_past_bound = false;
};

// How many frame navigations a document's downloads are told apart by; a page whose frames
// navigate more than this gets no download link offered until the next document.
inline constexpr std::size_t max_frame_addresses = 64;

}  // namespace mirel::win32
