// Which downloads a WebView2 window lets start.
#include "platform/win32/download_gate.hpp"

#include <algorithm>
#include <utility>

#include "url/url.hpp"

namespace mirel::win32 {

download_gate::download_gate(std::string app_origin) : m_app_origin(std::move(app_origin)) {}

void download_gate::navigation_starting(std::uint64_t id, std::string_view uri, bool allowed) {
  // A cancelled navigation also drops the addresses gathered so far, so admit matches none until
  // another navigation starts.
  if (!allowed) {
    m_targets.clear();
    return;
  }
  // A redirect keeps its id and adds to the list, while a new id starts it over: id 7 to A then B
  // gives {A, B}, and id 8 to C leaves {C}.
  if (id != m_navigation || m_targets.empty()) {
    m_navigation = id;
    m_targets.clear();
  }
  m_targets.emplace_back(uri);
}

void download_gate::document_committed() { m_targets.clear(); }

download_gate::verdict download_gate::admit(std::string_view uri, std::string_view document) {
  const auto parsed = url::parse(document);
  // An empty app origin or a document address that does not parse refuses the download.
  if (m_app_origin.empty() || !parsed || parsed->origin() != m_app_origin)
    return verdict::other_origin;
  if (std::find(m_targets.begin(), m_targets.end(), uri) == m_targets.end())
    return verdict::not_top_level_navigation;
  m_targets.clear();
  return verdict::allowed;
}

std::string_view describe(download_gate::verdict v) {
  switch (v) {
    case download_gate::verdict::allowed:
      return "allowed";
    case download_gate::verdict::other_origin:
      return "not from the app origin";
    case download_gate::verdict::not_top_level_navigation:
      return "not the top-level document's navigation";
  }
  return "refused";
}

}  // namespace mirel::win32
