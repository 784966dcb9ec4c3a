// Which downloads a window offers to save.
#include "toolkit/download_policy.hpp"

#include <utility>

#include "toolkit/refusal.hpp"
#include "url/url.hpp"

namespace mirel::toolkit {

// Matches the whole value exactly: "Same-Origin", an empty header or one with stray spaces gives
// nullopt.
std::optional<fetch_site> parse_fetch_site(std::string_view header) {
  // Structured-field tokens are case-sensitive: any other spelling is no value WebKit or
  // Chromium sends.
  if (header == "none") return fetch_site::none;
  if (header == "same-origin") return fetch_site::same_origin;
  if (header == "same-site") return fetch_site::same_site;
  if (header == "cross-site") return fetch_site::cross_site;
  return std::nullopt;
}

download_policy::download_policy(std::string app_origin) : m_app_origin(std::move(app_origin)) {}

// An address that does not parse is never the app's.
bool download_policy::is_app_origin(std::string_view address) const {
  // With no app origin set nothing matches, so judge offers no download at all.
  if (m_app_origin.empty()) return false;
  const auto parsed = url::parse(address);
  // In the origin's own scheme: a blob: address shares the origin of the document that made it,
  // but holds what a script put there, not what the app's server sent.
  return parsed && parsed->origin() == m_app_origin && m_app_origin.starts_with(parsed->protocol());
}

// Accepts just what is_app_origin turns away by scheme: a blob: address whose origin is the app's.
bool download_policy::is_app_blob(std::string_view address) const {
  if (m_app_origin.empty()) return false;
  const auto parsed = url::parse(address);
  return parsed && parsed->protocol() == "blob:" && parsed->origin() == m_app_origin;
}

// The chain must not be empty, since front() and back() are undefined on an empty one; judge
// checks that first. With a single address, first and last are the same element.
download_verdict download_policy::judge_addresses(const download_facts& facts) const {
  const auto& first = facts.chain.front();
  const auto& last = facts.chain.back();
  // A navigation is judged by where it ended: a chain from another origin to the app's is offered
  // here, while a link with that same chain is refused below.
  if (facts.start == download_start::navigation)
    return is_app_origin(last) ? download_verdict::offer
                               : download_verdict::response_not_app_origin;
  // A link: the app document's own blob, which nothing redirects, or an app address that stayed
  // on the app origin.
  if (is_app_blob(first))
    return last == first ? download_verdict::offer : download_verdict::response_not_app_origin;
  return is_app_origin(first) && is_app_origin(last) ? download_verdict::offer
                                                     : download_verdict::response_not_app_origin;
}

// The first check that fails names the reason, so their order decides what is reported when
// several would fail.
download_verdict download_policy::judge(const download_facts& facts) const {
  if (facts.chain.empty()) return download_verdict::not_a_navigation;
  if (facts.main_frame == false) return download_verdict::not_the_top_level_document;
  if (!is_app_origin(facts.document)) return download_verdict::document_not_app_origin;
  if (const auto verdict = judge_addresses(facts); verdict != download_verdict::offer)
    return verdict;
  // An initiator that is not given passes; one that is given must equal the app origin character
  // for character.
  if (facts.initiator && *facts.initiator != m_app_origin)
    return download_verdict::initiator_not_app_origin;
  // Just these two values refuse; none and same_origin go through.
  if (facts.site == fetch_site::same_site || facts.site == fetch_site::cross_site)
    return download_verdict::not_the_app_documents_navigation;
  return download_verdict::offer;
}

// The limit comes last, so a download refused on its own facts keeps that reason however many
// wait. `waiting` leaves this download out: one below max_waiting_downloads still passes, a count
// equal to it refuses.
download_verdict download_policy::judge(const download_facts& facts, std::size_t waiting) const {
  const auto verdict = judge(facts);
  if (verdict == download_verdict::offer && waiting >= max_waiting_downloads)
    return download_verdict::too_many_waiting;
  return verdict;
}

std::string_view describe(download_verdict verdict) {
  switch (verdict) {
    case download_verdict::offer:
      return "offered";
    case download_verdict::not_a_navigation:
      return "not the top-level document's navigation";
    case download_verdict::not_the_top_level_document:
      return "not the top-level document";
    case download_verdict::document_not_app_origin:
      return "not from the app origin";
    case download_verdict::response_not_app_origin:
      return "the file is not from the app origin";
    case download_verdict::initiator_not_app_origin:
      return "not started by the app's document";
    case download_verdict::not_the_app_documents_navigation:
      return "not the app document's own navigation";
    case download_verdict::too_many_waiting:
      return "too many downloads waiting";
  }
  // Reached just for a value outside the enumerators, as each case above returns.
  return "refused";
}

// Calls the three-argument overload, not itself.
std::string refusal_line(download_verdict verdict, std::string_view address) {
  return refusal_line(refused_thing::download, describe(verdict), address);
}

void report_refusal(download_verdict verdict, std::string_view address) {
  report_refusal(refused_thing::download, describe(verdict), address);
}

}  // namespace mirel::toolkit
