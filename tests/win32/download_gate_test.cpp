// Which downloads a WebView2 window lets start, as sequences of what the webview reports.
#include "platform/win32/download_gate.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mirel::win32 {
namespace {

// The origin is written without a path or trailing slash, while the document address below carries
// a path, so a row passes only if the gate compares origins and not whole strings.
constexpr char app[] = "https://app.mirel.example";
constexpr char page[] = "https://app.mirel.example/reports/";
using verdict = download_gate::verdict;

// Each row is a short history played in order into one gate, because a verdict depends on what
// came before the download as well as on the two addresses given to it.
TEST(download_gate, allows_only_the_app_documents_top_level_navigation_once) {
  // Navigations use the id and the address, a download uses the address and the document, and a
  // commit uses neither. The id of 0 in download and commit steps is never passed on.
  struct step {
    enum kind { navigate, navigate_cancelled, commit, download } what;
    std::uint64_t id = 0;
    std::string uri;
    std::string document = page;  // the committed top-level document at a download
    verdict expected = verdict::allowed;
  };
  struct row {
    const char* name;
    std::vector<step> steps;
  };
  const std::string file = std::string(app) + "/files/report.pdf";
  const std::string other_file = "https://cdn.example/report.pdf";
  // Repeating an id with a new address stands for a redirect, while a new id stands for a new
  // navigation. Compare the "only once" row with the last one: an allowed download uses the
  // navigation up, so the second is refused, whereas the six other_origin refusals leave it
  // pending and the seventh download is still allowed.
  const std::vector<row> rows = {
      {"a navigation that turns into a download",
       {{step::navigate, 1, file}, {step::download, 0, file}}},
      {"to another origin's file, left by the app's document",
       {{step::navigate, 1, other_file}, {step::download, 0, other_file}}},
      {"through a redirect, by either address",
       {{step::navigate, 1, file},
        {step::navigate, 1, other_file},
        {step::download, 0, other_file}}},
      {"only once per navigation",
       {{step::navigate, 1, file},
        {step::download, 0, file},
        {step::download, 0, file, page, verdict::not_top_level_navigation}}},
      {"no navigation to it (a download link, a frame's, a script's blob)",
       {{step::download, 0, file, page, verdict::not_top_level_navigation},
        {step::download, 0, "blob:https://app.mirel.example/5d1c", page,
         verdict::not_top_level_navigation}}},
      {"another address than the navigation's",
       {{step::navigate, 1, file},
        {step::download, 0, file + "?copy", page, verdict::not_top_level_navigation}}},
      {"a navigation that became the document",
       {{step::navigate, 1, file},
        {step::commit, 0, ""},
        {step::download, 0, file, page, verdict::not_top_level_navigation}}},
      {"a navigation the shell cancelled, or superseded by one it cancelled",
       {{step::navigate_cancelled, 1, file},
        {step::download, 0, file, page, verdict::not_top_level_navigation},
        {step::navigate, 2, file},
        {step::navigate_cancelled, 3, std::string(app) + "/x"},
        {step::download, 0, file, page, verdict::not_top_level_navigation}}},
      {"a newer navigation replaces the older",
       {{step::navigate, 1, file},
        {step::navigate, 2, other_file},
        {step::download, 0, file, page, verdict::not_top_level_navigation}}},
      {"a document of another origin, or of a look-alike one",
       {{step::navigate, 1, file},
        {step::download, 0, file, "https://other.example/", verdict::other_origin},
        {step::download, 0, file, "https://app.mirel.example.evil.example/", verdict::other_origin},
        {step::download, 0, file, "http://app.mirel.example/", verdict::other_origin},
        {step::download, 0, file, "https://app.mirel.example:8443/", verdict::other_origin},
        {step::download, 0, file, "about:blank", verdict::other_origin},
        {step::download, 0, file, "", verdict::other_origin},
        {step::download, 0, file, page, verdict::allowed}}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // A new gate for each row keeps a navigation left pending by one row from admitting a download
    // in the next.
    download_gate gate(app);
    for (const auto& s : r.steps) {
      switch (s.what) {
        case step::navigate:
        case step::navigate_cancelled:
          // The gate hears of cancelled navigations too, with false as the last argument. In the
          // cancelled row, navigation 3 goes to a different address, yet it must still drop
          // navigation 2.
          gate.navigation_starting(s.id, s.uri, s.what == step::navigate);
          break;
        case step::commit:
          gate.document_committed();
          break;
        case step::download:
          // The call changes the gate as well as answering, so it has to run exactly once per
          // step.
          EXPECT_EQ(gate.admit(s.uri, s.document), s.expected) << s.uri << " from " << s.document;
          break;
      }
    }
  }
}

// The pending navigation matches the download and the document shares its origin, so the empty app
// origin alone decides. The verdict is other_origin, not not_top_level_navigation.
TEST(download_gate, without_an_app_origin_allows_nothing) {
  download_gate gate("");
  gate.navigation_starting(1, "https://x.example/f", true);
  EXPECT_EQ(gate.admit("https://x.example/f", "https://x.example/"), verdict::other_origin);
}

}  // namespace
}  // namespace mirel::win32
