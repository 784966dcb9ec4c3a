// What WebView2 tells about downloads, as sequences of its events, turned into the neutral rule's
// facts and verdicts.
#include "platform/win32/download_gate.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace mirel::win32 {
namespace {

constexpr char app[] = "https://app.mirel.example";
constexpr char page[] = "https://app.mirel.example/reports/";
using verdict = toolkit::download_verdict;

const std::string file = std::string(app) + "/files/report.pdf";
const std::string other_file = "https://cdn.example/report.pdf";

TEST(download_gate, judges_webview2_events_by_the_neutral_rule) {
  struct step {
    enum kind { navigate, navigate_cancelled, frame, commit, download } what;
    std::uint64_t id = 0;
    std::string uri;
    verdict expected = verdict::offer;
    std::string document = page;  // the committed top-level document at a download
  };
  struct row {
    const char* name;
    std::vector<step> steps;
  };
  const std::string blob = "blob:https://app.mirel.example/5d1c";
  const std::string frame_blob = "blob:https://ads.example/5d1c";
  std::vector<step> busy_frames;
  for (std::size_t i = 0; i <= max_frame_addresses; ++i)
    busy_frames.push_back({step::frame, 0, "https://ads.example/" + std::to_string(i)});
  busy_frames.push_back({step::download, 0, file, verdict::not_the_top_level_document});
  busy_frames.push_back({step::commit, 0, ""});
  busy_frames.push_back({step::download, 0, file});
  const std::vector<row> rows = {
      {"the app page's navigation to its own file",
       {{step::navigate, 1, file}, {step::download, 0, file}}},
      // A frame sets top.location (sandboxed with allow-top-navigation, no click): WebView2
      // reports a top-level navigation like any other, and who started it stays unknown.
      {"a frame sends the top to another origin's attachment",
       {{step::navigate, 1, other_file},
        {step::download, 0, other_file, verdict::response_not_app_origin}}},
      {"an app address redirects to another origin's file, reported by its final address",
       {{step::navigate, 1, file},
        {step::navigate, 1, other_file},
        {step::download, 0, other_file, verdict::response_not_app_origin}}},
      {"the same, reported by its first address",
       {{step::navigate, 1, file},
        {step::navigate, 1, other_file},
        {step::download, 0, file, verdict::response_not_app_origin}}},
      {"another origin redirects to the app's file",
       {{step::navigate, 1, other_file}, {step::navigate, 1, file}, {step::download, 0, file}}},
      {"a redirect through another origin and back",
       {{step::navigate, 1, file},
        {step::navigate, 1, other_file},
        {step::navigate, 1, file + "?signed"},
        {step::download, 0, file + "?signed"}}},
      {"a navigation to an app blob",
       {{step::navigate, 1, blob}, {step::download, 0, blob, verdict::response_not_app_origin}}},
      // No navigation to it: a download link, to an address or a script's blob, which Chromium
      // honours only to the clicking document's own origin.
      {"the app's download link and its blob export",
       {{step::download, 0, file}, {step::download, 0, blob}}},
      {"a cross-origin frame's blob, a link to another origin's file",
       {{step::download, 0, frame_blob, verdict::response_not_app_origin},
        {step::download, 0, other_file, verdict::response_not_app_origin}}},
      {"only once per navigation: a second download of its address is a link's",
       {{step::navigate, 1, other_file},
        {step::navigate, 1, file},
        {step::download, 0, file},
        {step::download, 0, other_file, verdict::response_not_app_origin},
        {step::download, 0, file}}},
      {"another address than the navigation's is a link's",
       {{step::navigate, 1, file},
        {step::download, 0, file + "?copy"},
        {step::download, 0, other_file, verdict::response_not_app_origin}}},
      {"a navigation that became the document leaves its addresses to links",
       {{step::navigate, 1, other_file},
        {step::navigate, 1, file},
        {step::commit, 0, ""},
        {step::download, 0, other_file, verdict::response_not_app_origin},
        {step::download, 0, file}}},
      {"a navigation the shell cancelled, or superseded by one it cancelled, gives no chain",
       {{step::navigate, 1, other_file},
        {step::navigate, 1, file},
        {step::navigate_cancelled, 1, std::string(app) + "/x"},
        {step::download, 0, other_file, verdict::response_not_app_origin}}},
      {"a newer navigation replaces the older",
       {{step::navigate, 1, other_file},
        {step::navigate, 1, file},
        {step::navigate, 2, std::string(app) + "/next"},
        {step::download, 0, other_file, verdict::response_not_app_origin}}},
      // A frame's navigation to the address (FrameNavigationStarting, redirects included, let
      // through or not) makes the download the frame's.
      {"a frame's navigation to the app's file",
       {{step::frame, 0, file}, {step::download, 0, file, verdict::not_the_top_level_document}}},
      {"a frame's navigation redirected to the app's file",
       {{step::frame, 0, "https://ads.example/go"},
        {step::frame, 0, file},
        {step::download, 0, file, verdict::not_the_top_level_document}}},
      {"a frame's blob navigation",
       {{step::frame, 0, blob}, {step::download, 0, blob, verdict::not_the_top_level_document}}},
      {"a frame's navigation does not take the top-level one's download",
       {{step::frame, 0, "https://ads.example/page"},
        {step::navigate, 1, file},
        {step::download, 0, file}}},
      {"the frames go with their document",
       {{step::frame, 0, file}, {step::commit, 0, ""}, {step::download, 0, file}}},
      {"past the bound of frame navigations, any download but the top-level one's is a frame's",
       busy_frames},
      {"a document of another origin, or of a look-alike one",
       {{step::navigate, 1, file},
        {step::download, 0, file, verdict::document_not_app_origin, "https://other.example/"},
        {step::download, 0, file, verdict::document_not_app_origin,
         "https://app.mirel.example.evil.example/"},
        {step::download, 0, file, verdict::document_not_app_origin, "http://app.mirel.example/"},
        {step::download, 0, file, verdict::document_not_app_origin,
         "https://app.mirel.example:8443/"},
        {step::download, 0, file, verdict::document_not_app_origin, "about:blank"},
        {step::download, 0, file, verdict::document_not_app_origin, ""},
        {step::download, 0, blob, verdict::document_not_app_origin, "https://other.example/"},
        {step::download, 0, file, verdict::offer}}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    download_gate gate(app);
    for (const auto& s : r.steps) {
      switch (s.what) {
        case step::navigate:
        case step::navigate_cancelled:
          gate.navigation_starting(s.id, s.uri, s.what == step::navigate);
          break;
        case step::frame:
          gate.frame_navigation_starting(s.uri);
          break;
        case step::commit:
          gate.document_committed();
          break;
        case step::download:
          EXPECT_EQ(gate.admit(s.uri, s.document, 0).verdict, s.expected)
              << s.uri << " from " << s.document;
          break;
      }
    }
  }
}

// Through the verdicts and the named address, which the facts the gate tells decide: the
// navigation's chain, the frame, and a download link's start.
TEST(download_gate, tells_the_chain_and_leaves_frame_and_initiator_unknown) {
  download_gate gate(app);
  gate.navigation_starting(4, file, true);
  gate.navigation_starting(4, other_file, true);
  // Either address of the navigation stands for it, and its final address is judged and named.
  for (const auto& uri : {file, other_file}) {
    SCOPED_TRACE(uri);
    const auto told = gate.admit(uri, page, 0);
    EXPECT_EQ(told.verdict, verdict::response_not_app_origin);
    EXPECT_EQ(told.address, other_file);
  }
  // The committed document is the one judged.
  EXPECT_EQ(gate.admit(file, "https://other.example/", 0).verdict,
            verdict::document_not_app_origin);
  // Another address is a download link's, judged by itself: with frame, initiator and Fetch
  // Metadata unknown, the app's own address is offered.
  const auto link = gate.admit(file + "?other", page, 0);
  EXPECT_EQ(link.verdict, verdict::offer);
  EXPECT_EQ(link.address, file + "?other");
  // A link, not a navigation: the app document's blob is offered as a link's, never as a
  // navigation's response.
  const std::string blob = "blob:https://app.mirel.example/5d1c";
  EXPECT_EQ(gate.admit(blob, page, 0).verdict, verdict::offer);
  gate.navigation_starting(5, blob, true);
  EXPECT_EQ(gate.admit(blob, page, 0).verdict, verdict::response_not_app_origin);
  // An address a frame navigated to is the frame's.
  gate.frame_navigation_starting(file + "?framed");
  EXPECT_EQ(gate.admit(file + "?framed", page, 0).verdict, verdict::not_the_top_level_document);
}

TEST(download_gate, refuses_past_the_waiting_bound_with_the_same_line_as_linux) {
  download_gate gate(app);
  for (std::size_t held = 0; held <= toolkit::max_waiting_downloads; ++held) {
    SCOPED_TRACE(held);
    gate.navigation_starting(held + 1, file, true);
    const auto decided = gate.admit(file, page, held);
    EXPECT_EQ(decided.verdict,
              held < toolkit::max_waiting_downloads ? verdict::offer : verdict::too_many_waiting);
  }
  gate.navigation_starting(9, file, true);
  const auto bounded = gate.admit(file, page, toolkit::max_waiting_downloads);
  EXPECT_EQ(refusal_line(bounded.verdict, bounded.address),
            "mirel: download refused (too many downloads waiting): " + file);
  // Past the bound the navigation is not used up: it was never offered.
  EXPECT_EQ(gate.admit(file, page, 0).verdict, verdict::offer);
}

TEST(download_gate, names_the_final_address_of_a_refused_navigation) {
  struct row {
    const char* name;
    std::vector<std::string> chain;
    std::string uri;
    std::string line;
  };
  const std::vector<row> rows = {
      {"redirected away, reported by the first address",
       {file, other_file},
       file,
       "mirel: download refused (the file is not from the app origin): " + other_file},
      {"another origin's attachment",
       {other_file},
       other_file,
       "mirel: download refused (the file is not from the app origin): " + other_file},
      {"no navigation: the download link's own address",
       {},
       "blob:https://cdn.example/5d1c",
       "mirel: download refused (the file is not from the app origin): "
       "blob:https://cdn.example/5d1c"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    download_gate gate(app);
    for (const auto& uri : r.chain) gate.navigation_starting(1, uri, true);
    const auto decided = gate.admit(r.uri, page, 0);
    EXPECT_EQ(refusal_line(decided.verdict, decided.address), r.line);
  }
}

TEST(download_gate, without_an_app_origin_offers_nothing) {
  download_gate gate("");
  gate.navigation_starting(1, "https://x.example/f", true);
  EXPECT_EQ(gate.admit("https://x.example/f", "https://x.example/", 0).verdict,
            verdict::document_not_app_origin);
}

}  // namespace
}  // namespace mirel::win32
