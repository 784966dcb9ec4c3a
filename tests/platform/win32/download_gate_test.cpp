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
    enum kind { navigate, navigate_cancelled, commit, download } what;
    std::uint64_t id = 0;
    std::string uri;
    verdict expected = verdict::offer;
    std::string document = page;  // the committed top-level document at a download
  };
  struct row {
    const char* name;
    std::vector<step> steps;
  };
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
      {"only once per navigation",
       {{step::navigate, 1, file},
        {step::download, 0, file},
        {step::download, 0, file, verdict::not_a_navigation}}},
      {"no navigation to it (a download link, a frame's, a script's blob)",
       {{step::download, 0, file, verdict::not_a_navigation},
        {step::download, 0, "blob:https://app.mirel.example/5d1c", verdict::not_a_navigation}}},
      {"a navigation to an app blob",
       {{step::navigate, 1, "blob:https://app.mirel.example/5d1c"},
        {step::download, 0, "blob:https://app.mirel.example/5d1c",
         verdict::response_not_app_origin}}},
      {"another address than the navigation's",
       {{step::navigate, 1, file}, {step::download, 0, file + "?copy", verdict::not_a_navigation}}},
      {"a navigation that became the document",
       {{step::navigate, 1, file},
        {step::commit, 0, ""},
        {step::download, 0, file, verdict::not_a_navigation}}},
      {"a navigation the shell cancelled, or superseded by one it cancelled",
       {{step::navigate_cancelled, 1, file},
        {step::download, 0, file, verdict::not_a_navigation},
        {step::navigate, 2, file},
        {step::navigate_cancelled, 3, std::string(app) + "/x"},
        {step::download, 0, file, verdict::not_a_navigation}}},
      {"a redirect the shell cancelled",
       {{step::navigate, 1, file},
        {step::navigate_cancelled, 1, "https://login.example/auth/v1/authorize"},
        {step::download, 0, file, verdict::not_a_navigation}}},
      {"a newer navigation replaces the older",
       {{step::navigate, 1, file},
        {step::navigate, 2, other_file},
        {step::download, 0, file, verdict::not_a_navigation}}},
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

TEST(download_gate, tells_the_chain_and_leaves_frame_and_initiator_unknown) {
  download_gate gate(app);
  gate.navigation_starting(4, file, true);
  gate.navigation_starting(4, other_file, true);
  const auto told = gate.facts(other_file, page);
  EXPECT_EQ(told.document, page);
  EXPECT_EQ(told.chain, (std::vector<std::string>{file, other_file}));
  EXPECT_EQ(told.main_frame, std::nullopt);
  EXPECT_EQ(told.initiator, std::nullopt);
  EXPECT_EQ(told.site, std::nullopt);
  EXPECT_TRUE(gate.facts(file + "?other", page).chain.empty());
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
      {"no navigation: the download's own address",
       {},
       "blob:https://app.mirel.example/5d1c",
       "mirel: download refused (not the top-level document's navigation): "
       "blob:https://app.mirel.example/5d1c"},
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
