// Page permissions: the catalogue, the grant and deny tables, and the judge of page requests.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "url/url.hpp"
#include "url/url_pattern.hpp"

namespace mirel::toolkit {

// A window or webview label pattern: "*" matches any run of characters, "?" any one character;
// everything else matches itself, byte for byte. Class, alternation and escape syntax is refused.
class wildcard_pattern {
 public:
  static result<wildcard_pattern> parse(std::string_view text);
  bool matches(std::string_view label) const;
  const std::string& text() const noexcept { return m_text; }

 private:
  std::string m_text;
  bool m_literal = true;
};

// Build-time description of one grant, as generated from the capability records.
struct grant_source {
  bool local = true;                // false: remote, with remote_pattern
  std::string_view remote_pattern;  // read with the remote pattern reading rule
  std::vector<std::string_view> windows;
  std::vector<std::string_view> webviews;
  std::optional<std::string_view> scope;
};

struct grant_row_source {
  std::string_view identifier;  // "plugin:<service>|<operation>"
  std::vector<grant_source> grants;
};

// The permission catalogue as the build resolved it (carried for services; decisions use the
// tables only).
struct permission_entry {
  std::string name;                // "allow-notify"
  std::vector<std::string> allow;  // operations it allows
  std::vector<std::string> deny;   // operations it denies
  std::vector<std::string> scope;  // address patterns it carries for its service, if any
};
struct permission_set {
  std::string name;                      // "default"
  std::vector<std::string> permissions;  // member permission or set identifiers
};
struct catalogue_entry {
  std::string key;  // "core:window"
  std::vector<permission_set> sets;
  std::vector<permission_entry> permissions;
};

// One parsed grant.
struct grant {
  std::optional<url_pattern> remote;  // nullopt: a local grant
  std::vector<wildcard_pattern> windows;
  std::vector<wildcard_pattern> webviews;
  std::optional<std::string> scope;
};

// What the toolkit knows of the page that sent a request: local, or remote with its address.
struct page_origin {
  bool local = false;
  const url* address = nullptr;  // the page's full address; required for remote pages
};

enum class verdict_kind { allowed, refused, unchecked };

struct verdict {
  verdict_kind kind = verdict_kind::refused;
  std::vector<const grant*> grants;  // the grants that matched, when allowed
};

class permission_authority {
 public:
  permission_authority() = default;
  // Parses every pattern once; fails on the first pattern that does not parse.
  static result<permission_authority> build(std::vector<catalogue_entry> catalogue,
                                            const std::vector<grant_row_source>& grants,
                                            const std::vector<grant_row_source>& denies,
                                            bool own_operations);

  // Judges one page request; parses nothing. `unchecked` is a local page's request for an
  // identifier outside "plugin:", which goes to the application's own commands unjudged.
  verdict judge(std::string_view identifier, std::string_view window_label,
                std::string_view webview_label, const page_origin& origin) const;

  const std::map<std::string, std::vector<grant>, std::less<>>& grants() const noexcept {
    return m_grants;
  }
  const std::map<std::string, std::vector<grant>, std::less<>>& denies() const noexcept {
    return m_denies;
  }
  const std::vector<catalogue_entry>& catalogue() const noexcept { return m_catalogue; }
  bool own_operations() const noexcept { return m_own_operations; }

 private:
  std::vector<catalogue_entry> m_catalogue;
  std::map<std::string, std::vector<grant>, std::less<>> m_grants;
  std::map<std::string, std::vector<grant>, std::less<>> m_denies;
  bool m_own_operations = false;
};

// Local: same scheme, host and port as the front-end address; everything else is remote, judged
// by its full address. (This toolkit compiles in no page content and registers no content scheme
// of its own, so those two other ways of being local do not arise.) The result points at `page`.
page_origin classify_page(const url& page, const url& front_end);

}  // namespace mirel::toolkit
