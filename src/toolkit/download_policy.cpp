// Which downloads a window offers to save.
#include "toolkit/download_policy.hpp"

#include <utility>

#include "url/url.hpp"

namespace mirel::toolkit {

download_policy::download_policy(std::string app_origin) : m_app_origin(std::move(app_origin)) {}

bool download_policy::is_app_origin(std::string_view address) const {
  if (m_app_origin.empty()) return false;
  const auto parsed = url::parse(address);
  return parsed && parsed->origin() == m_app_origin;
}

download_verdict download_policy::judge(const download_facts& facts) const {
  if (facts.chain.empty()) return download_verdict::not_a_navigation;
  if (facts.main_frame == false) return download_verdict::not_the_top_level_document;
  if (!is_app_origin(facts.document)) return download_verdict::document_not_app_origin;
  if (!is_app_origin(facts.chain.back())) return download_verdict::response_not_app_origin;
  if (facts.initiator && *facts.initiator != m_app_origin)
    return download_verdict::initiator_not_app_origin;
  return download_verdict::offer;
}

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
    case download_verdict::too_many_waiting:
      return "too many downloads waiting";
  }
  return "refused";
}

}  // namespace mirel::toolkit
