// What WebView2 tells about a download, as the neutral rule's facts.
#include "platform/win32/download_gate.hpp"

#include <algorithm>
#include <optional>
#include <utility>

namespace mirel::win32 {

download_gate::download_gate(std::string app_origin) : m_policy(std::move(app_origin)) {}

void download_gate::navigation_starting(std::uint64_t id, std::string_view uri, bool allowed) {
  if (!allowed) {
    m_chain.clear();
    return;
  }
  if (id != m_navigation || m_chain.empty()) {
    m_navigation = id;
    m_chain.clear();
  }
  m_chain.emplace_back(uri);
}

void download_gate::frame_navigation_starting(std::string_view uri) {
  if (m_frame_addresses.size() >= max_frame_addresses) {
    m_frames_past_bound = true;
    return;
  }
  m_frame_addresses.emplace_back(uri);
}

void download_gate::document_committed() {
  m_chain.clear();
  m_frame_addresses.clear();
  m_frames_past_bound = false;
}

toolkit::download_facts download_gate::facts(std::string_view uri,
                                             std::string_view document) const {
  toolkit::download_facts facts{.document = std::string(document), .chain = {}};
  // The download's address may be the navigation's first or its final one: either ties it to
  // the navigation, whose last address is where the file comes from.
  if (std::find(m_chain.begin(), m_chain.end(), uri) != m_chain.end()) {
    facts.chain = m_chain;
    return facts;
  }
  facts.chain = {std::string(uri)};
  if (m_frames_past_bound || std::find(m_frame_addresses.begin(), m_frame_addresses.end(), uri) !=
                                 m_frame_addresses.end()) {
    facts.main_frame = false;
    return facts;
  }
  facts.start = toolkit::download_start::link;
  return facts;
}

download_gate::decision download_gate::admit(std::string_view uri, std::string_view document,
                                             std::size_t waiting) {
  const auto known = facts(uri, document);
  decision out{m_policy.judge(known, waiting), known.chain.back()};
  if (out.verdict == toolkit::download_verdict::offer) m_chain.clear();
  return out;
}

}  // namespace mirel::win32
