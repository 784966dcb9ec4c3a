// Which downloads a window offers to save, over the facts each webview gives.
#include "toolkit/download_policy.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirel::toolkit {
namespace {

// Gives download_policy the facts a webview can tell about a download and checks the verdict. The
// facts are the document shown, the chain of addresses, whether the main frame asked, who started
// it, the Sec-Fetch-Site value, and whether it began as a link. A policy is built for one app
// origin, and judge can also be told how many downloads already wait. The first test covers
// navigations and the second links, which follow different rules for blobs and redirects. The
// remaining tests cover the parsing of the header value, a policy with no origin, and the waiting
// bound.
constexpr char app[] = "https://app.mirel.example";
// The document shown in most rows. It has a path, while the policy gets a bare origin, so the rows
// also show that the path is not compared.
constexpr char page[] = "https://app.mirel.example/reports/";
constexpr char file[] = "https://app.mirel.example/files/report.pdf";
constexpr char other_file[] = "https://cdn.example/report.pdf";
using verdict = download_verdict;

// For a navigation the last address in the chain decides, not the ones passed on the way. With no
// other fact against it, the chain {other_file, file} is offered, while {file, other_file} is
// refused because it ends at cdn.example. A Sec-Fetch-Site of cross_site or same_site still
// refuses a chain that ends at the app's file.
TEST(download_policy, offers_only_the_app_documents_navigation_to_an_app_origin_file) {
  struct row {
    const char* name;
    // Filled by position: document, chain, main frame, initiator, then fetch site. These rows
    // leave start at its default, which is what has them judged as navigations.
    download_facts facts;
    // Where several facts speak against a download, the expected verdict fixes which one is
    // reported. A foreign document or a foreign final address is named ahead of a cross_site
    // header, and so is a foreign initiator.
    verdict expected;
  };
  const std::vector<row> rows = {
      // What WebKitGTK's response decision tells: the main frame's main resource and the final
      // request and response address; Sec-Fetch-Site on that request further below.
      {"webkit: the app page's navigation to its own file",
       {page, {file, file}, true, {}},
       verdict::offer},
      {"webkit: a frame's attachment",
       {page, {file, file}, false, {}},
       verdict::not_the_top_level_document},
      {"webkit: a frame sends the top to another origin's file",
       {page, {other_file}, true, {}},
       verdict::response_not_app_origin},
      {"webkit: an app address redirects to another origin's file",
       {page, {file, other_file}, true, {}},
       verdict::response_not_app_origin},
      {"webkit: another origin redirects to the app's file",
       {page, {other_file, file}, true, {}},
       verdict::offer},
      {"webkit: a download link or blob (no navigation)",
       {page, {}, std::nullopt, {}},
       verdict::not_a_navigation},
      // Sec-Fetch-Site, as WebKitGTK shows it on the final request.
      {"webkit: the app page's own navigation to its file",
       {page, {file}, true, {}, fetch_site::same_origin},
       verdict::offer},
      {"webkit: the shell's own load of an app file",
       {page, {file}, true, {}, fetch_site::none},
       verdict::offer},
      {"webkit: a cross-origin frame sends the top to the app's file",
       {page, {file}, true, {}, fetch_site::cross_site},
       verdict::not_the_app_documents_navigation},
      {"webkit: a frame of a sub-domain sends the top to the app's file",
       {page, {file}, true, {}, fetch_site::same_site},
       verdict::not_the_app_documents_navigation},
      {"webkit: the app page passes another origin's redirect to the app's file",
       {page, {other_file, file}, true, {}, fetch_site::cross_site},
       verdict::not_the_app_documents_navigation},
      {"webkit: a sandboxed frame sends the top to another origin's file",
       {page, {other_file}, true, {}, fetch_site::cross_site},
       verdict::response_not_app_origin},
      {"webkit: the app's own address redirects to another origin's file",
       {page, {file, other_file}, true, {}, fetch_site::cross_site},
       verdict::response_not_app_origin},
      {"webkit: a frame's own attachment, same origin",
       {page, {file}, false, {}, fetch_site::same_origin},
       verdict::not_the_top_level_document},
      {"webkit: another origin's page sends itself to the app's file",
       {"https://other.example/", {file}, true, {}, fetch_site::cross_site},
       verdict::document_not_app_origin},
      // What WebView2 tells: top-level navigations only, redirects by navigation id, no frame.
      {"webview2: a top-level navigation's file", {page, {file}, std::nullopt, {}}, verdict::offer},
      {"webview2: redirected away from the app",
       {page, {file, other_file}, std::nullopt, {}},
       verdict::response_not_app_origin},
      {"webview2: no navigation to the address",
       {page, {}, std::nullopt, {}},
       verdict::not_a_navigation},
      // Whoever shows: the document the navigation leaves.
      {"another origin's document",
       {"https://other.example/", {file}, true, {}},
       verdict::document_not_app_origin},
      {"a look-alike host",
       {"https://app.mirel.example.evil.example/", {file}, true, {}},
       verdict::document_not_app_origin},
      {"http, not https",
       {"http://app.mirel.example/", {file}, true, {}},
       verdict::document_not_app_origin},
      {"another port",
       {"https://app.mirel.example:8443/", {file}, true, {}},
       verdict::document_not_app_origin},
      {"no document yet", {"", {file}, true, {}}, verdict::document_not_app_origin},
      {"about:blank", {"about:blank", {file}, true, {}}, verdict::document_not_app_origin},
      {"a blob document of the app",
       {"blob:https://app.mirel.example/5d1c", {file}, true, {}},
       verdict::document_not_app_origin},
      {"the origin spelled otherwise is the same origin",
       {"HTTPS://APP.mirel.example:443/x", {"https://app.mirel.example:443/f"}, true, {}},
       verdict::offer},
      {"a file address of another origin's look-alike",
       {page, {"https://app.mirel.example.evil.example/f"}, true, {}},
       verdict::response_not_app_origin},
      {"an unparsable final address",
       {page, {"https://"}, true, {}},
       verdict::response_not_app_origin},
      // A blob holds what a script put there, not what the app's server sent.
      {"a navigation to a blob of the app",
       {page, {"blob:https://app.mirel.example/5d1c"}, true, {}},
       verdict::response_not_app_origin},
      {"a navigation to a blob of another origin",
       {page, {"blob:https://cdn.example/5d1c"}, true, {}},
       verdict::response_not_app_origin},
      // Where the webview names the document that started the navigation.
      {"started by the app document", {page, {file}, true, app}, verdict::offer},
      {"started by a cross-origin frame",
       {page, {file}, true, "https://ads.example"},
       verdict::initiator_not_app_origin},
      {"started by an opaque origin (a sandboxed frame)",
       {page, {file}, true, "null"},
       verdict::initiator_not_app_origin},
      {"a named initiator of the app, yet another site on the way",
       {page, {other_file, file}, true, app, fetch_site::cross_site},
       verdict::not_the_app_documents_navigation},
      {"a named foreign initiator, whatever the header says",
       {page, {file}, true, "https://ads.example", fetch_site::same_origin},
       verdict::initiator_not_app_origin},
  };
  // The origin has no trailing slash. The same constant is the initiator in the rows started by
  // the app document, so an initiator is written as an origin, not as a full address.
  const download_policy policy(app);
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // judge is called a second time so that a failure shows the verdict in words. The policy is
    // const and serves all rows, so the order of the rows does not matter.
    EXPECT_EQ(policy.judge(r.facts), r.expected) << describe(policy.judge(r.facts));
  }
}

// Links differ from navigations in two ways. A blob of the app's origin is offered, and the first
// address of the chain counts as well as the last: a chain from ads.example to the app's report is
// refused, although a navigation may arrive by such a redirect. An app blob followed by the app's
// report is refused too, as a blob has to stay the same address throughout.
TEST(download_policy, offers_the_app_documents_own_download_links_and_blobs) {
  // A blob address carries the origin of its creator after "blob:", and that inner origin is what
  // gets compared with the app's.
  constexpr char blob[] = "blob:https://app.mirel.example/5d1c";
  // The same path as the app's blob under another origin, so the origin alone accounts for the
  // different verdict.
  constexpr char frame_blob[] = "blob:https://ads.example/5d1c";
  constexpr char report[] = "https://app.mirel.example/report.csv";
  // Stands first in a chain. Followed by the report it is offered; followed by other_file it is
  // refused, so an app address at the start does not vouch for where the chain ends.
  constexpr char redirect[] = "https://app.mirel.example/latest";
  // Builds the facts of a link download. Main frame, initiator and fetch site stay unset; rows
  // that need one of them write out the whole record instead. The document is the app page unless
  // a row names another.
  const auto link = [](std::vector<std::string> chain, std::string document = page) {
    // Setting start is essential: judged as a navigation, the app's blob would be refused with
    // response_not_app_origin.
    return download_facts{
        .document = std::move(document), .chain = std::move(chain), .start = download_start::link};
  };
  struct row {
    const char* name;
    download_facts facts;
    verdict expected;
  };
  // The row with a blob of other.example under a page of other.example has both a foreign document
  // and a foreign address, and the document is the one reported. Main frame, initiator and fetch
  // site refuse a link just as they refuse a navigation once a webview supplies them.
  const std::vector<row> rows = {
      // What WebKitGTK tells: the link's request address when the download starts (checked then,
      // before anything is fetched), then the response's final address too; no frame, no
      // Sec-Fetch-Site (a download's request carries none), and for a blob no header at all.
      {"webkit: the app's blob export, when it starts", link({blob}), verdict::offer},
      {"webkit: the app's blob export, with its response", link({blob, blob}), verdict::offer},
      {"webkit: the app's download link, when it starts", link({report}), verdict::offer},
      {"webkit: the app's download link, with its response", link({report, report}),
       verdict::offer},
      {"webkit: the app's download link redirected on the app origin", link({redirect, report}),
       verdict::offer},
      {"webkit: a cross-origin frame's blob", link({frame_blob}), verdict::response_not_app_origin},
      {"webkit: a cross-origin frame's own download link", link({other_file}),
       verdict::response_not_app_origin},
      {"webkit: a cross-origin frame's link that its origin redirects to the app",
       link({"https://ads.example/go?to=https://app.mirel.example/report.csv", report}),
       verdict::response_not_app_origin},
      {"webkit: a data: link (opaque origin, whoever made it)", link({"data:text/csv,a,b"}),
       verdict::response_not_app_origin},
      {"webkit: a sandboxed frame's blob (opaque origin)", link({"blob:null/5d1c"}),
       verdict::response_not_app_origin},
      {"webkit: the app's link, should its final address be another origin's",
       link({redirect, other_file}), verdict::response_not_app_origin},
      {"webkit: a blob does not redirect", link({blob, report}), verdict::response_not_app_origin},
      {"webkit: a blob link while another origin's page is shown",
       link({"blob:https://other.example/5d1c"}, "https://other.example/"),
       verdict::document_not_app_origin},
      {"webkit: the app's blob while another origin's page is shown",
       link({blob}, "https://other.example/"), verdict::document_not_app_origin},
      // What WebView2 tells at DownloadStarting with no navigation to the address: the
      // download's one address; a frame's navigation to it says the frame.
      {"webview2: the app's blob export", link({blob}), verdict::offer},
      {"webview2: the app's download link", link({report}), verdict::offer},
      {"webview2: a cross-origin frame's blob", link({frame_blob}),
       verdict::response_not_app_origin},
      {"webview2: a link to another origin's file", link({other_file}),
       verdict::response_not_app_origin},
      {"webview2: a frame's navigation to the app's file",
       {.document = page, .chain = {report}, .main_frame = false},
       verdict::not_the_top_level_document},
      // Near misses of the app's blob.
      {"a blob of a look-alike host", link({"blob:https://app.mirel.example.evil.example/5d1c"}),
       verdict::response_not_app_origin},
      {"a blob of the app's host over http", link({"blob:http://app.mirel.example/5d1c"}),
       verdict::response_not_app_origin},
      {"a blob of another port", link({"blob:https://app.mirel.example:8443/5d1c"}),
       verdict::response_not_app_origin},
      {"a link to the app's host over http", link({"http://app.mirel.example/report.csv"}),
       verdict::response_not_app_origin},
      {"an unparsable link", link({"blob:"}), verdict::response_not_app_origin},
      // Where a webview also tells these, a link is held to them as a navigation is.
      {"a link the webview says a frame clicked",
       {.document = page, .chain = {blob}, .main_frame = false, .start = download_start::link},
       verdict::not_the_top_level_document},
      {"a link the webview says another origin started",
       {.document = page,
        .chain = {report},
        .initiator = "https://ads.example",
        .start = download_start::link},
       verdict::initiator_not_app_origin},
      {"a link whose request another site started",
       {.document = page,
        .chain = {report},
        .site = fetch_site::cross_site,
        .start = download_start::link},
       verdict::not_the_app_documents_navigation},
      {"no address at all", link({}), verdict::not_a_navigation},
  };
  const download_policy policy(app);
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(policy.judge(r.facts), r.expected) << describe(policy.judge(r.facts));
  }
  // A link waits for the dialog as a navigation's file does.
  EXPECT_EQ(policy.judge(link({blob}), max_waiting_downloads), verdict::too_many_waiting);
}

// The value is compared as it stands, with no trimming, case folding or splitting of lists. "
// same-origin" with its leading space, "Same-Origin" and a list that starts with a known token
// therefore all give nullopt, the same answer as for a missing header.
TEST(download_policy, reads_sec_fetch_site_values_exactly) {
  struct row {
    const char* name;
    std::string_view header;
    // nullopt means that no known value was read; it is distinct from fetch_site::none, which is
    // the parsed form of the token "none".
    std::optional<fetch_site> expected;
  };
  const std::vector<row> rows = {
      {"none", "none", fetch_site::none},
      {"same-origin", "same-origin", fetch_site::same_origin},
      {"same-site", "same-site", fetch_site::same_site},
      {"cross-site", "cross-site", fetch_site::cross_site},
      {"missing", "", std::nullopt},
      {"another case", "Same-Origin", std::nullopt},
      {"padded", " same-origin", std::nullopt},
      {"a list", "same-origin, cross-site", std::nullopt},
      {"unknown token", "same-party", std::nullopt},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(parse_fetch_site(r.header), r.expected);
  }
}

// The document and the file share the origin x.example here, so the two agreeing with each other
// is not enough: they have to match the policy's own origin. The document's verdict is the one
// reported.
TEST(download_policy, without_an_app_origin_offers_nothing) {
  const download_policy policy("");
  EXPECT_EQ(policy.judge({"https://x.example/", {"https://x.example/f"}, true, {}}),
            verdict::document_not_app_origin);
}

// The count passed to judge is of downloads already waiting. At max_waiting_downloads - 1 the new
// one takes the last place and is offered; at max_waiting_downloads no place is left.
TEST(download_policy, refuses_past_the_waiting_bound_only_what_it_would_offer) {
  const download_policy policy(app);
  // Judged with a count of 0 first, which shows that nothing else speaks against these facts and
  // that the later refusal comes from the count.
  const download_facts offered{page, {file}, true, {}};
  EXPECT_EQ(policy.judge(offered, 0), verdict::offer);
  EXPECT_EQ(policy.judge(offered, max_waiting_downloads - 1), verdict::offer);
  EXPECT_EQ(policy.judge(offered, max_waiting_downloads), verdict::too_many_waiting);
  // Here the bound is reached and the file is foreign as well. The origin is reported, so the
  // reason given for such a file does not change with the number waiting.
  EXPECT_EQ(policy.judge({page, {other_file}, true, {}}, max_waiting_downloads),
            verdict::response_not_app_origin);
}

}  // namespace
}  // namespace mirel::toolkit
