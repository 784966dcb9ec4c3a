// Page permissions: parsing the tables once, and judging each page request against them.
#include "toolkit/permissions.hpp"

#include <utility>

namespace mirel::toolkit {

// Turns the build-time grant and deny rows into tables of parsed patterns, then decides page
// requests by lookup in them. Building stops at the first bad pattern, so judging has no parse
// errors to handle. A request meets the deny table, then the test whether it needs a grant, then
// the grant table; both lookups share one filter on page origin and labels.
result<wildcard_pattern> wildcard_pattern::parse(std::string_view text) {
  // Classes, alternations and escapes are not supported: a label pattern that uses them would
  // silently mean something else here, so it fails the start-up instead.
  if (text.find_first_of("[]{}\\") != std::string_view::npos)
    return make_error("window or webview label pattern \"" + std::string(text) +
                      "\" uses unsupported wildcard syntax");
  wildcard_pattern p;
  p.m_text = std::string(text);
  p.m_literal = text.find_first_of("*?") == std::string_view::npos;
  return p;
}

bool wildcard_pattern::matches(std::string_view label) const {
  if (m_literal) return label == m_text;
  // Iterative glob match with one backtrack point: linear in practice, never recursive.
  const std::string_view pat = m_text;
  std::size_t p = 0, s = 0, star = std::string_view::npos, resume = 0;
  while (s < label.size()) {
    if (p < pat.size() && (pat[p] == '?' || pat[p] == label[s])) {
      ++p;
      ++s;
    } else if (p < pat.size() && pat[p] == '*') {
      star = p++;
      resume = s;
    } else if (star != std::string_view::npos) {
      // Mismatch after a star: the star takes one more character and matching restarts behind it.
      // With "a*c" and "abcc" the star takes nothing, then "b", then "bc", after which the last c
      // fits.
      p = star + 1;
      s = ++resume;
    } else {
      return false;
    }
  }
  while (p < pat.size() && pat[p] == '*') ++p;
  return p == pat.size();
}

namespace {

result<std::map<std::string, std::vector<grant>, std::less<>>> parse_rows(
    const std::vector<grant_row_source>& rows) {
  std::map<std::string, std::vector<grant>, std::less<>> table;
  for (const auto& row : rows) {
    // Rows that repeat an identifier add to one list, so a later row does not replace the grants
    // of an earlier one.
    auto& out = table[std::string(row.identifier)];
    for (const auto& source : row.grants) {
      grant g;
      if (!source.local) {
        auto pattern = parse_remote_pattern(source.remote_pattern);
        if (!pattern)
          return make_error("remote pattern \"" + std::string(source.remote_pattern) +
                            "\" does not parse: " + pattern.err().message);
        g.remote.emplace(std::move(pattern.value()));
      }
      for (const auto w : source.windows) {
        auto p = wildcard_pattern::parse(w);
        if (!p) return p.err();
        g.windows.push_back(std::move(p.value()));
      }
      for (const auto w : source.webviews) {
        auto p = wildcard_pattern::parse(w);
        if (!p) return p.err();
        g.webviews.push_back(std::move(p.value()));
      }
      if (source.scope) g.scope = std::string(*source.scope);
      out.push_back(std::move(g));
    }
  }
  return table;
}

// An empty list matches nothing, so a grant with neither windows nor webviews applies to no page.
bool any_matches(const std::vector<wildcard_pattern>& patterns, std::string_view label) {
  for (const auto& p : patterns)
    if (p.matches(label)) return true;
  return false;
}

// Local and remote grants do not cross over: an empty `remote` covers local pages only, and a
// remote page without an address matches neither kind.
bool context_matches(const grant& g, const page_origin& origin) {
  if (origin.local) return !g.remote;
  return g.remote && origin.address && g.remote->test(*origin.address);
}

// The grants of `row` that apply to this page in this window.
std::vector<const grant*> matching(const std::vector<grant>& row, std::string_view window_label,
                                   std::string_view webview_label, const page_origin& origin) {
  std::vector<const grant*> kept;
  for (const auto& g : row) {
    if (!context_matches(g, origin)) continue;
    if (any_matches(g.webviews, webview_label) || any_matches(g.windows, window_label))
      kept.push_back(&g);
  }
  return kept;
}

}  // namespace

result<permission_authority> permission_authority::build(
    std::vector<catalogue_entry> catalogue, const std::vector<grant_row_source>& grants,
    const std::vector<grant_row_source>& denies, bool own_operations) {
  permission_authority a;
  a.m_catalogue = std::move(catalogue);
  auto g = parse_rows(grants);
  if (!g) return g.err();
  auto d = parse_rows(denies);
  if (!d) return d.err();
  a.m_grants = std::move(g.value());
  a.m_denies = std::move(d.value());
  a.m_own_operations = own_operations;
  return a;
}

verdict permission_authority::judge(std::string_view identifier, std::string_view window_label,
                                    std::string_view webview_label,
                                    const page_origin& origin) const {
  // Denies come first, so a matching one refuses even a local request that would otherwise go
  // unchecked.
  if (const auto it = m_denies.find(identifier); it != m_denies.end()) {
    if (!matching(it->second, window_label, webview_label, origin).empty()) return {};
  }
  // With m_own_operations false, "save" from a local page goes unchecked, while the same name from
  // a remote page still needs a grant.
  const bool checked = identifier.starts_with("plugin:") || !origin.local || m_own_operations;
  if (!checked) return {verdict_kind::unchecked, {}};
  const auto it = m_grants.find(identifier);
  if (it == m_grants.end()) return {};
  auto kept = matching(it->second, window_label, webview_label, origin);
  if (kept.empty()) return {};
  // The pointers refer to elements of m_grants, so they are valid only while this authority keeps
  // that table.
  return {verdict_kind::allowed, std::move(kept)};
}

page_origin classify_page(const url& page, const url& front_end) {
  // The origin as every layer computes it. The scheme test keeps a blob address out, whose origin
  // is its creator's: the rule names the page's own scheme. Opaque origins are no one's.
  const auto origin = page.origin();
  const bool same =
      page.scheme() == front_end.scheme() && origin != "null" && origin == front_end.origin();
  return {same, &page};
}

}  // namespace mirel::toolkit
