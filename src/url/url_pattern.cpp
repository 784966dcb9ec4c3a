// URL patterns: construction from a constructor string or an init record, per-component
// canonicalization, and matching with RE2 (linear time) plus fast paths for the common shapes.
#include "url/url_pattern.hpp"

#include <re2/re2.h>

#include <array>
#include <charconv>
#include <cstdint>

#include "url/url.hpp"
#include "url/url_detail.hpp"
#include "url/url_pattern_parser.hpp"
#include "url/url_pattern_regexp.hpp"

namespace mirel {

using namespace url_pattern_detail;

namespace {

// ---------------------------------------------------------------------------------------------
// Canonicalization: each mirrors what the URL parser does to one component on its own.

constexpr std::array<std::string_view, 6> special_schemes = {"ftp",   "file", "http",
                                                             "https", "ws",   "wss"};

// "file" is a special scheme but has no entry here, so it returns nullopt like any unknown scheme,
// and callers then keep the port as given. The comparison is exact, so the scheme has to be
// lowercase.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// The match is exact and case-sensitive. When build passes the raw protocol pattern, just a
// literal such as "https" counts, while "http{s}?" does not;
// protocol_component_matches_special_scheme covers such patterns by running the compiled
// component.
bool is_special_scheme(std::string_view s) {
  for (auto scheme : special_schemes)
    if (s == scheme) return true;
  return false;
}

// The URL parser drops ASCII tab and newline anywhere in its input.
std::string strip_tab_newline(std::string_view v) {
  std::string out;
  out.reserve(v.size());
  for (char c : v)
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  return out;
}

// Ill-formed UTF-8 becomes U+FFFD first, as the URL parser reads it; then the URL library's
// percent-encode set applies byte by byte.
std::string percent_encode(std::string_view v, std::uint8_t set) {
  std::string out;
  out.reserve(v.size());
  url_detail::append_encoded(out, to_utf8(to_code_points(v)), set);
  return out;
}

// Returns the lowercased scheme up to the first ':' and ignores what follows, so "Web+Foo:bar"
// gives "web+foo". An empty value stays empty, but a value that holds nothing apart from
// whitespace or starts with ':' throws.
std::string canonicalize_protocol(std::string_view value) {
  if (value.empty()) return {};
  std::string v = strip_tab_newline(value);
  std::size_t start = 0;
  while (start < v.size() && static_cast<unsigned char>(v[start]) <= 0x20) ++start;
  std::string out;
  for (std::size_t i = start; i < v.size(); ++i) {
    const char c = v[i];
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    // This test comes before the ':' test so that a lone ":" is an error instead of an empty
    // scheme. Digits, '+', '-' and '.' are accepted from the second character on.
    if (i == start && !alpha) throw pattern_error("invalid protocol '" + std::string(value) + "'");
    if (c == ':') break;
    if (!alpha && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
      throw pattern_error("invalid protocol '" + std::string(value) + "'");
    out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
  }
  // Reached with an empty result just when stripping and trimming left no characters, since the
  // loop otherwise throws or keeps its first letter.
  if (out.empty()) throw pattern_error("invalid protocol '" + std::string(value) + "'");
  return out;
}

std::string canonicalize_username(std::string_view value) {
  return percent_encode(value, url_detail::userinfo_set);
}
std::string canonicalize_password(std::string_view value) {
  return percent_encode(value, url_detail::userinfo_set);
}

// Runs the full non-opaque host parser, so a domain comes back lowercased and a numeric host comes
// back as dotted IPv4. "A.Test/x" is cut at the slash and gives "a.test". An empty value is
// allowed, but one that becomes empty after stripping fails in parse_host and throws.
std::string canonicalize_hostname(std::string_view value) {
  if (value.empty()) return {};
  std::string v = strip_tab_newline(value);
  // The host state stops at the start of a path, query or fragment and ignores the rest.
  if (const auto end = v.find_first_of("/?#\\"); end != std::string::npos) {
    // With a delimiter in first position there is no host text before it, and this is reported as
    // an error instead of being read as an empty hostname.
    if (end == 0) throw pattern_error("invalid hostname '" + std::string(value) + "'");
    v.resize(end);
  }
  auto host = parse_host(v, false);
  if (!host) throw pattern_error("invalid hostname '" + std::string(value) + "'");
  return std::move(*host);
}

// Checks characters one by one and does not parse an address, because a pattern may hand over just
// a piece of one, such as "[2001:". Nothing is compressed or reordered: "[2001:DB8::1]" becomes
// "[2001:db8::1]". A '.' is rejected, so a dotted IPv4 tail does not pass.
std::string canonicalize_ipv6_hostname(std::string_view value) {
  std::string out;
  for (char c : value) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != '[' && c != ']' && c != ':')
      throw pattern_error("invalid IPv6 hostname '" + std::string(value) + "'");
    out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
  }
  return out;
}

// The port state with a state override: leading digits, the rest ignored; no digits is an error.
std::string canonicalize_port(std::string_view value,
                              std::optional<std::string_view> protocol = std::nullopt) {
  if (value.empty()) return {};
  const std::string v = strip_tab_newline(value);
  std::size_t end = 0;
  while (end < v.size() && v[end] >= '0' && v[end] <= '9') ++end;
  if (end == 0) throw pattern_error("invalid port '" + std::string(value) + "'");
  // Skips leading zeros but leaves one digit: "00080" gives first = 3 and end = 5, which reads as
  // 80, and "000" leaves a single "0".
  std::size_t first = 0;
  while (first + 1 < end && v[first] == '0') ++first;
  // Five digits are at most 99999, which fits in 32 bits, so from_chars cannot overflow below and
  // its result needs no check. The real limit of 65535 is tested afterwards.
  if (end - first > 5) throw pattern_error("port out of range '" + std::string(value) + "'");
  std::uint32_t port = 0;
  std::from_chars(v.data() + first, v.data() + end, port);
  if (port > 65535) throw pattern_error("port out of range '" + std::string(value) + "'");
  // A scheme's default port is written as the empty string, so "443" with "https" returns "". A
  // scheme without a default yields nullopt, which does not compare equal to any number, and the
  // port is kept. Callers that pass no protocol skip this step.
  if (protocol && default_port(*protocol) == port) return {};
  return std::to_string(port);
}

// Builds a throwaway URL around the value, lets the URL parser normalize dot segments and
// encoding, and reads the path back. For a value without a leading slash, "/-" is put in front and
// the same two characters are cut off at the end.
std::string canonicalize_pathname(std::string_view value) {
  if (value.empty()) return {};
  const bool leading_slash = value[0] == '/';
  // Only the path state may see this text: characters that would end the path, or that the
  // parser trims from a whole URL, are encoded first exactly as the path state encodes them.
  std::string input = "https://dummy.invalid";
  // The '-' keeps the start of the text from being read as a whole segment. A value of ".."
  // becomes "/-..", which the parser leaves alone, and cutting two characters gives ".." back;
  // with just "/" in front it would be resolved away.
  if (!leading_slash) input += "/-";
  static constexpr char hex[] = "0123456789ABCDEF";
  for (char c : strip_tab_newline(value)) {
    const auto u = static_cast<unsigned char>(c);
    // Left raw, '?' or '#' would start a query or fragment and the rest of the value would be lost
    // from the path. '?' is 0x3F, so it is written as "%3F", and a space as "%20".
    if (c == '?' || c == '#' || u <= 0x20) {
      input.push_back('%');
      input.push_back(hex[u >> 4]);
      input.push_back(hex[u & 0xF]);
    } else {
      input.push_back(c);
    }
  }
  const auto parsed = url::parse(input);
  if (!parsed) throw pattern_error("invalid pathname '" + std::string(value) + "'");
  std::string_view path = parsed->pathname();
  // Dot segments can remove the helper segment itself: "x/.." is parsed as "/-x/.." and comes back
  // as "/", one character long. The size test turns that into an empty path, where substr(2) would
  // throw std::out_of_range.
  if (!leading_slash) path = path.size() >= 2 ? path.substr(2) : std::string_view();
  return std::string(path);
}

// Used for schemes that are not special. There is no slash handling or dot-segment removal here;
// the text is just cut, then percent-encoded with the C0 control set.
std::string canonicalize_opaque_pathname(std::string_view value) {
  if (value.empty()) return {};
  std::string v = strip_tab_newline(value);
  // The opaque path state ends at '?' or '#'.
  const std::size_t cut = v.find_first_of("?#");
  const bool ended_early = cut != std::string::npos;
  if (ended_early) v.resize(cut);
  std::string out = percent_encode(v, url_detail::c0_control_set);
  // The C0 control set leaves spaces raw, so a space directly before the cut is encoded by hand:
  // "a ?b" is cut to "a " and becomes "a%20". Just the last space is changed, and a trailing space
  // with no '?' or '#' after it stays.
  if (ended_early && !out.empty() && out.back() == ' ') {
    out.pop_back();
    out += "%20";
  }
  return out;
}

// Does not remove a leading '?'; process_init has already taken one off for init records. The
// special-query set applies whatever the scheme is, since the function is not told one.
std::string canonicalize_search(std::string_view value) {
  if (value.empty()) return {};
  return percent_encode(strip_tab_newline(value), url_detail::special_query_set);
}

std::string canonicalize_hash(std::string_view value) {
  if (value.empty()) return {};
  return percent_encode(strip_tab_newline(value), url_detail::fragment_set);
}

// ---------------------------------------------------------------------------------------------
// Compiled components

struct component {
  // Selects how matches and exec decide. "any" accepts every input, "exact" is a plain string
  // comparison, and "regex" runs RE2. The first two leave re null, so code that touches re has to
  // check how first.
  enum class kind { regex, any, exact };

  // The normalized pattern text rebuilt from the parsed parts, which the public accessors return;
  // it can differ from what the caller wrote.
  std::string pattern;
  std::string regexp_source;  // ECMAScript form, kept for error messages and debugging
  std::unique_ptr<re2::RE2> re;
  // names, capture_indices and empty_means_unmatched run in parallel: entry i of each describes
  // the same group. capture_indices holds RE2 group numbers, where 0 would be the whole match.
  std::vector<std::string> names;
  std::vector<int> capture_indices;
  std::vector<bool> empty_means_unmatched;
  // Taken from RE2 rather than from names.size(), since exec sizes its submatch array by the
  // groups in the compiled expression. It stays 0 for the "any" and "exact" kinds.
  int capture_count = 0;
  bool has_regexp_groups = false;
  kind how = kind::regex;
  std::string exact;

  // Answers yes or no without extracting groups. It has to agree with exec for each kind, because
  // test uses this method and exec uses the other.
  bool matches(std::string_view input) const {
    switch (how) {
      case kind::any:
        return true;
      case kind::exact:
        return input == exact;
      case kind::regex:
        break;
    }
    // ANCHOR_BOTH makes the expression cover the whole input, not a substring. Asking for zero
    // submatches lets RE2 use its faster matching engines.
    return re->Match(re2::StringPiece(input.data(), input.size()), 0, input.size(),
                     re2::RE2::ANCHOR_BOTH, nullptr, 0);
  }

  // Returns nullopt for no match; a match gives the input plus its groups, which may be an empty
  // set for the "exact" kind.
  std::optional<url_pattern_component_result> exec(std::string_view input) const {
    url_pattern_component_result out;
    out.input = std::string(input);
    switch (how) {
      case kind::any:
        // The "any" kind is chosen just for a single wildcard part, so there is one group, and it
        // captures the entire input.
        out.groups.emplace(names[0], out.input);
        return out;
      case kind::exact:
        if (input != exact) return std::nullopt;
        return out;
      case kind::regex:
        break;
    }
    // One slot more than there are groups, because RE2 puts the whole match in slot 0: two groups
    // need three slots.
    std::vector<re2::StringPiece> subs(static_cast<std::size_t>(capture_count) + 1);
    if (!re->Match(re2::StringPiece(input.data(), input.size()), 0, input.size(),
                   re2::RE2::ANCHOR_BOTH, subs.data(), static_cast<int>(subs.size())))
      return std::nullopt;
    for (std::size_t i = 0; i < names.size(); ++i) {
      const auto& sub = subs[static_cast<std::size_t>(capture_indices[i])];
      // RE2 gives a null data pointer for a group that took no part in the match. A group that
      // matched empty text has a non-null pointer and counts as matched unless its
      // empty_means_unmatched flag is set.
      const bool matched = sub.data() && !(sub.empty() && empty_means_unmatched[i]);
      // An unmatched group keeps its key with a nullopt value, so a caller can tell it from a name
      // the pattern does not have.
      out.groups.insert_or_assign(
          names[i],
          matched ? std::optional<std::string>(std::string(sub.data(), sub.size())) : std::nullopt);
    }
    return out;
  }
};

// Parses the text into parts, derives the regular expression and the normalized pattern from the
// same parts, then picks the cheapest way to match. encode canonicalizes the literal text during
// parsing, so it is compared with inputs canonicalized the same way. Throws pattern_error on
// failure.
component compile_component(std::string_view input, const encoding_callback& encode,
                            const pattern_options& options) {
  const std::vector<part> parts = parse_pattern_string(to_code_points(input), options, encode);
  // Generated even when a shortcut is taken below, because exec needs the group name of a lone
  // wildcard and regexp_source is filled for every kind.
  generated_regexp gen = generate_regexp(parts, options);
  component c;
  c.pattern = generate_pattern_string(parts, options);
  c.regexp_source = std::move(gen.source);
  c.names = std::move(gen.names);
  c.capture_indices = std::move(gen.capture_indices);
  c.empty_means_unmatched = std::move(gen.empty_means_unmatched);
  // Has to run before the early returns so that the flag is set for every kind of component.
  for (const part& p : parts)
    if (p.type == part_type::regexp) c.has_regexp_groups = true;

  // A modifier, prefix or suffix would add conditions that the "any" kind does not test, so each
  // of them rules the shortcut out.
  if (parts.size() == 1 && parts[0].type == part_type::full_wildcard &&
      parts[0].modifier == part_modifier::none && parts[0].prefix.empty() &&
      parts[0].suffix.empty()) {
    // "(.*)" stops at line terminators, but canonical components never hold one raw.
    c.how = component::kind::any;
    return c;
  }
  // Exact comparison is case-sensitive, so ignore_case goes through RE2. Optional or repeated
  // literal text such as "{a}?" also does, since it matches more than one string. An empty pattern
  // has no parts and matches just the empty input.
  if (!options.ignore_case &&
      (parts.empty() || (parts.size() == 1 && parts[0].type == part_type::fixed_text &&
                         parts[0].modifier == part_modifier::none))) {
    c.how = component::kind::exact;
    c.exact = parts.empty() ? std::string() : parts[0].value;
    return c;
  }
  const std::string re2_source = translate_regexp(c.regexp_source, options.ignore_case);
  re2::RE2::Options re_options;
  re_options.set_encoding(re2::RE2::Options::EncodingUTF8);
  // RE2 would otherwise print its own message for a bad expression; the error is reported through
  // the exception below.
  re_options.set_log_errors(false);
  c.re = std::make_unique<re2::RE2>(re2_source, re_options);
  // Expressions valid in ECMAScript can still fail here, for example those with lookahead or
  // backreferences, which RE2 does not support.
  if (!c.re->ok())
    throw pattern_error("regular expression /" + c.regexp_source +
                        "/ cannot run in the linear-time matcher: " + c.re->error());
  c.capture_count = c.re->NumberOfCapturingGroups();
  return c;
}

// Tries the compiled pattern against each special scheme, so "http{s}?" and "*" both count as
// special. One hit is enough, even if the pattern also matches other schemes.
bool protocol_component_matches_special_scheme(const component& protocol) {
  for (auto scheme : special_schemes)
    if (protocol.matches(scheme)) return true;
  return false;
}

// Callback for parse_constructor_string, which needs this answer while it is still splitting the
// string. The component compiled here is temporary, and a bad protocol pattern throws
// pattern_error through the parser.
bool protocol_pattern_is_special(std::string_view protocol_pattern) {
  return protocol_component_matches_special_scheme(
      compile_component(protocol_pattern, canonicalize_protocol, default_options()));
}

// ---------------------------------------------------------------------------------------------
// Init records

enum class init_type { pattern, url };

// Text from a base URL is literal, but in a pattern it would be read as syntax. Escaping makes the
// '*' of a base path "/a*b" match a star instead of acting as a wildcard.
std::string process_base_url_string(std::string_view input, init_type type) {
  if (type != init_type::pattern) return std::string(input);
  return escape_pattern_string(input);
}

// Pattern text may hide its first slash behind an escape or a group, so "\/" and "{/" also count
// as absolute there. In a URL value those characters are ordinary text and the path is relative.
bool is_absolute_pathname(std::string_view input, init_type type) {
  if (input.empty()) return false;
  if (input[0] == '/') return true;
  if (type == init_type::url) return false;
  if (input.size() < 2) return false;
  return (input[0] == '\\' || input[0] == '{') && input[1] == '/';
}

// Merges an init record with its base URL. In pattern mode the values stay raw pattern text and
// absent fields stay nullopt, for build to fill with "*". In URL mode each value is canonicalized.
// Throws pattern_error for an invalid base or value.
url_pattern_init process_init(const url_pattern_init& init, init_type type) {
  url_pattern_init r;
  // Gives every field a value in URL mode, which is what allows values_of to dereference all eight
  // without checking.
  if (type == init_type::url)
    r.protocol = r.username = r.password = r.hostname = r.port = r.pathname = r.search = r.hash =
        "";
  std::optional<url> base;
  if (init.base_url) {
    base = url::parse(*init.base_url);
    if (!base) throw pattern_error("invalid base URL '" + *init.base_url + "'");
    // A base component is inherited just when the record sets neither it nor an earlier one in its
    // chain. With a base and only a pathname given, protocol, hostname and port come from the
    // base, while search and hash do not, because they belong to the replaced path.
    const bool p = init.protocol.has_value(), h = init.hostname.has_value(),
               po = init.port.has_value(), u = init.username.has_value(),
               pw = init.password.has_value(), pa = init.pathname.has_value(),
               s = init.search.has_value(), ha = init.hash.has_value();
    if (!p) r.protocol = process_base_url_string(base->scheme(), type);
    // Credentials are not inherited in pattern mode. They stay absent there and build turns them
    // into "*", so a base URL does not restrict who may appear in a matching URL.
    if (type != init_type::pattern && !p && !h && !po && !u)
      r.username = process_base_url_string(base->username(), type);
    if (type != init_type::pattern && !p && !h && !po && !u && !pw)
      r.password = process_base_url_string(base->password(), type);
    if (!p && !h) r.hostname = process_base_url_string(base->hostname(), type);
    if (!p && !h && !po) r.port = base->port();
    if (!p && !h && !po && !pa) r.pathname = process_base_url_string(base->pathname(), type);
    if (!p && !h && !po && !pa && !s)
      r.search = process_base_url_string(base->query().value_or(""), type);
    if (!p && !h && !po && !pa && !s && !ha)
      r.hash = process_base_url_string(base->fragment().value_or(""), type);
  }
  const bool pattern = type == init_type::pattern;
  if (init.protocol) {
    std::string_view v = *init.protocol;
    // Accepts both "https" and "https:"; one trailing colon is removed in either mode.
    if (!v.empty() && v.back() == ':') v.remove_suffix(1);
    r.protocol = pattern ? std::string(v) : canonicalize_protocol(v);
  }
  if (init.username) r.username = pattern ? *init.username : canonicalize_username(*init.username);
  if (init.password) r.password = pattern ? *init.password : canonicalize_password(*init.password);
  if (init.hostname) r.hostname = pattern ? *init.hostname : canonicalize_hostname(*init.hostname);
  // The protocol has to be settled before this point, because it decides whether the port is a
  // default and is dropped. The string made by value_or lives until the end of this full
  // expression, so the view into it is valid for the call but could not be stored.
  if (init.port)
    r.port = pattern ? *init.port
                     : canonicalize_port(*init.port, std::string_view(r.protocol.value_or("")));
  if (init.pathname) {
    std::string path = *init.pathname;
    // Resolves a relative path against the directory of the base path: base "/a/b" with "c" gives
    // "/a/c". An opaque base path has no directories and is left out. No dot segments are removed
    // here; in URL mode canonicalize_pathname does that afterwards.
    if (base && !base->has_opaque_path() && !is_absolute_pathname(path, type)) {
      const std::string base_path = process_base_url_string(base->pathname(), type);
      if (const auto slash = base_path.rfind('/'); slash != std::string::npos)
        path = base_path.substr(0, slash + 1) + path;
    }
    if (pattern) {
      r.pathname = std::move(path);
    } else {
      const std::string& protocol = r.protocol.value_or("");
      // An empty protocol is treated like a special one, so a record without a scheme gets
      // ordinary path handling instead of opaque handling.
      r.pathname = protocol.empty() || is_special_scheme(protocol)
                       ? canonicalize_pathname(path)
                       : canonicalize_opaque_pathname(path);
    }
  }
  if (init.search) {
    std::string_view v = *init.search;
    if (!v.empty() && v.front() == '?') v.remove_prefix(1);
    r.search = pattern ? std::string(v) : canonicalize_search(v);
  }
  if (init.hash) {
    std::string_view v = *init.hash;
    if (!v.empty() && v.front() == '#') v.remove_prefix(1);
    r.hash = pattern ? std::string(v) : canonicalize_hash(v);
  }
  return r;
}

// Recognizes a literal '[' also behind a group brace or an escape. build uses the answer to choose
// the character-wise IPv6 callback, since parse_host would reject a fragment of a bracketed
// address.
bool hostname_pattern_is_ipv6(std::string_view input) {
  if (input.size() < 2) return false;
  if (input[0] == '[') return true;
  return (input[0] == '{' || input[0] == '\\') && input[1] == '[';
}

// Leaves base_url unset, and components the constructor string did not give stay absent. Callers
// decide what absence means: create may add a base, and parse_remote_pattern widens some of them.
url_pattern_init init_from_constructor_string(std::string_view pattern) {
  const constructor_string_result cs =
      parse_constructor_string(to_code_points(pattern), protocol_pattern_is_special);
  url_pattern_init init;
  init.protocol = cs.protocol;
  init.username = cs.username;
  init.password = cs.password;
  init.hostname = cs.hostname;
  init.port = cs.port;
  init.pathname = cs.pathname;
  init.search = cs.search;
  init.hash = cs.hash;
  return init;
}

// The eight component values of one input, as the matcher reads them.
struct component_values {
  std::string protocol, username, password, hostname, port, pathname, search, hash;
};

}  // namespace

// ---------------------------------------------------------------------------------------------

struct url_pattern::impl {
  component protocol, username, password, hostname, port, pathname, search, hash;
  // The port pattern as a number when it is one fixed port, so the fast path needs no text.
  std::optional<std::uint16_t> exact_port_number;

  // Turns an init record into eight compiled components. The protocol is compiled before the
  // pathname, whose syntax and canonicalization depend on it. Errors leave as pattern_error and
  // are converted by the create functions.
  static std::unique_ptr<impl> build(const url_pattern_init& init, url_pattern_options options) {
    url_pattern_init p = process_init(init, init_type::pattern);
    // From here on every field holds a value, so the dereferences below are valid. A component
    // that neither the record nor the base supplied matches anything.
    for (auto* member : {&p.protocol, &p.username, &p.password, &p.hostname, &p.port, &p.pathname,
                         &p.search, &p.hash})
      if (!*member) *member = "*";
    // Parsed URLs report no port when it is the scheme's default, so a pattern of "https" with
    // port "443" would match nothing; it is rewritten to the empty port. A protocol that is itself
    // a pattern keeps its port as written.
    if (is_special_scheme(*p.protocol)) {
      if (const auto d = default_port(*p.protocol); d && *p.port == std::to_string(*d)) p.port = "";
    }
    auto self = std::make_unique<impl>();
    // Adds the component name to the message, so the caller can see which of the eight patterns
    // failed.
    const auto compile = [](const char* what, std::string_view input, const encoding_callback& cb,
                            const pattern_options& o) {
      try {
        return compile_component(input, cb, o);
      } catch (const pattern_error& e) {
        throw pattern_error(std::string(what) + " pattern: " + e.what());
      }
    };
    self->protocol = compile("protocol", *p.protocol, canonicalize_protocol, default_options());
    self->username = compile("username", *p.username, canonicalize_username, default_options());
    self->password = compile("password", *p.password, canonicalize_password, default_options());
    if (hostname_pattern_is_ipv6(*p.hostname))
      self->hostname =
          compile("hostname", *p.hostname, canonicalize_ipv6_hostname, hostname_options());
    else
      self->hostname = compile("hostname", *p.hostname, canonicalize_hostname, hostname_options());
    // The lambda fits canonicalize_port to the one-argument callback. It passes no protocol, so
    // default ports are not dropped here; the literal case was already handled above.
    self->port = compile(
        "port", *p.port, [](std::string_view v) { return canonicalize_port(v); },
        default_options());
    // ignore_case reaches just the pathname, search and hash. The other components are compiled
    // with their own options and keep their normal comparison.
    pattern_options compile_options = default_options();
    compile_options.ignore_case = options.ignore_case;
    // Paths of special schemes use the pathname options and the hierarchical canonicalizer;
    // otherwise the path is treated as opaque text. A protocol of "*" takes the first branch,
    // because it matches special schemes too.
    if (protocol_component_matches_special_scheme(self->protocol)) {
      pattern_options path_options = pathname_options();
      path_options.ignore_case = options.ignore_case;
      self->pathname = compile("pathname", *p.pathname, canonicalize_pathname, path_options);
    } else {
      self->pathname =
          compile("pathname", *p.pathname, canonicalize_opaque_pathname, compile_options);
    }
    self->search = compile("search", *p.search, canonicalize_search, compile_options);
    self->hash = compile("hash", *p.hash, canonicalize_hash, compile_options);
    if (self->port.how == component::kind::exact && !self->port.exact.empty()) {
      std::uint32_t n = 0;
      const auto& e = self->port.exact;
      auto [ptr, ec] = std::from_chars(e.data(), e.data() + e.size(), n);
      // The number is used just when it converts back to the same text, so comparing numbers gives
      // the same answer as comparing strings. Otherwise exact_port_number stays empty and
      // test(const url&) reports no match.
      if (ec == std::errc() && ptr == e.data() + e.size() && n <= 65535 && std::to_string(n) == e)
        self->exact_port_number = static_cast<std::uint16_t>(n);
    }
    return self;
  }

  // Reads the input into the eight values; nullopt where the standard returns null or throws.
  static std::optional<component_values> values_of(const url_pattern_input& input,
                                                   std::optional<std::string_view> base_url) {
    component_values v;
    if (const auto* init = std::get_if<url_pattern_init>(&input)) {
      if (base_url) return std::nullopt;  // an init record carries its own base
      try {
        url_pattern_init r = process_init(*init, init_type::url);
        // Every field is set here, since URL mode starts them all as empty strings.
        v.protocol = std::move(*r.protocol);
        v.username = std::move(*r.username);
        v.password = std::move(*r.password);
        v.hostname = std::move(*r.hostname);
        v.port = std::move(*r.port);
        v.pathname = std::move(*r.pathname);
        v.search = std::move(*r.search);
        v.hash = std::move(*r.hash);
      } catch (const pattern_error&) {
        // A value that cannot be canonicalized belongs to no URL, so it becomes "no match" instead
        // of an error for the caller.
        return std::nullopt;
      }
      return v;
    }
    const std::string& text = std::get<std::string>(input);
    std::optional<url> base;
    if (base_url) {
      base = url::parse(*base_url);
      if (!base) return std::nullopt;
    }
    const auto parsed = url::parse(text, base ? &*base : nullptr);
    if (!parsed) return std::nullopt;
    v.protocol = std::string(parsed->scheme());
    v.username = std::string(parsed->username());
    v.password = std::string(parsed->password());
    v.hostname = std::string(parsed->hostname());
    v.port = parsed->port();
    v.pathname = std::string(parsed->pathname());
    v.search = std::string(parsed->query().value_or(""));
    v.hash = std::string(parsed->fragment().value_or(""));
    return v;
  }

  // Stops at the first component that fails. test(const url&) makes the same decision in another
  // order, so a change to the rules has to be made in both.
  bool matches(const component_values& v) const {
    return protocol.matches(v.protocol) && username.matches(v.username) &&
           password.matches(v.password) && hostname.matches(v.hostname) && port.matches(v.port) &&
           pathname.matches(v.pathname) && search.matches(v.search) && hash.matches(v.hash);
  }
};

url_pattern::url_pattern(std::unique_ptr<impl> p) : m_impl(std::move(p)) {}
// The moves and the destructor are defined here because impl is complete just in this file, and
// unique_ptr needs that to delete it. A moved-from pattern holds a null m_impl, so it may be
// assigned to or destroyed but not queried.
url_pattern::url_pattern(url_pattern&&) noexcept = default;
url_pattern& url_pattern::operator=(url_pattern&&) noexcept = default;
url_pattern::~url_pattern() = default;

result<url_pattern> url_pattern::create(std::string_view pattern,
                                        std::optional<std::string_view> base_url,
                                        url_pattern_options options) {
  try {
    url_pattern_init init = init_from_constructor_string(pattern);
    // A pattern such as "/a" names no scheme, and without a base it would silently match every
    // origin, because the missing parts would become "*".
    if (!base_url && !init.protocol)
      return make_error("URL pattern '" + std::string(pattern) +
                        "' is relative and needs a base URL");
    if (base_url) init.base_url = std::string(*base_url);
    return url_pattern(impl::build(init, options));
  } catch (const std::exception& e) {
    return make_error("invalid URL pattern '" + std::string(pattern) + "': " + e.what());
  }
}

// Unlike the string form, a record without a protocol or base is accepted here, and its absent
// components become wildcards.
result<url_pattern> url_pattern::create(const url_pattern_init& init, url_pattern_options options) {
  try {
    return url_pattern(impl::build(init, options));
  } catch (const std::exception& e) {
    return make_error(std::string("invalid URL pattern: ") + e.what());
  }
}

bool url_pattern::test(const url_pattern_input& input,
                       std::optional<std::string_view> base_url) const {
  try {
    if (const auto* text = std::get_if<std::string>(&input)) {
      // Same reading as exec, without copying the components out of the parsed URL.
      std::optional<url> base;
      if (base_url) {
        base = url::parse(*base_url);
        if (!base) return false;
      }
      const auto parsed = url::parse(*text, base ? &*base : nullptr);
      // A text that does not parse as a URL is simply not a match.
      return parsed && test(*parsed);
    }
    // Just init records get this far. One passed together with a base URL yields nullopt, and so
    // false.
    const auto values = impl::values_of(input, base_url);
    return values && m_impl->matches(*values);
  } catch (const std::exception&) {
    return false;
  }
}

// Matches like test but also collects the groups of each component. A result is returned just when
// all eight match; invalid input and exceptions give nullopt as well.
std::optional<url_pattern_result> url_pattern::exec(
    const url_pattern_input& input, std::optional<std::string_view> base_url) const {
  try {
    const auto v = impl::values_of(input, base_url);
    if (!v) return std::nullopt;
    url_pattern_result r;
    const std::pair<const component*, url_pattern_component_result*> slots[] = {
        {&m_impl->protocol, &r.protocol}, {&m_impl->username, &r.username},
        {&m_impl->password, &r.password}, {&m_impl->hostname, &r.hostname},
        {&m_impl->port, &r.port},         {&m_impl->pathname, &r.pathname},
        {&m_impl->search, &r.search},     {&m_impl->hash, &r.hash}};
    // Has to list the components in the same order as slots, because the loop pairs them by index.
    const std::string* values[] = {&v->protocol, &v->username, &v->password, &v->hostname,
                                   &v->port,     &v->pathname, &v->search,   &v->hash};
    for (std::size_t i = 0; i < 8; ++i) {
      auto m = slots[i].first->exec(*values[i]);
      if (!m) return std::nullopt;
      *slots[i].second = std::move(*m);
    }
    // Records the arguments as the caller gave them, not their canonical form, with the base after
    // the input when there is one.
    r.inputs.push_back(input);
    if (base_url) r.inputs.emplace_back(std::string(*base_url));
    return r;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Compares against views of the parsed URL without building component_values. Protocol, hostname
// and port come first, ahead of the credentials, path, query and fragment. An "any" port falls
// through both branches below and accepts every URL.
bool url_pattern::test(const url& input) const {
  const impl& p = *m_impl;
  if (!p.protocol.matches(input.scheme())) return false;
  if (!p.hostname.matches(input.hostname())) return false;
  if (p.port.how == component::kind::exact) {
    if (p.port.exact.empty()) {
      // The empty port pattern stands for "no explicit port", so a URL that carries a port number
      // fails.
      if (input.port_number()) return false;
    } else if (!p.exact_port_number || input.port_number() != p.exact_port_number) {
      return false;
    }
  } else if (p.port.how == component::kind::regex) {
    // A port has at most five digits, so eight bytes are enough and no string is allocated.
    // Without a port the length stays 0 and the expression is matched against empty text.
    char buffer[8];
    std::size_t length = 0;
    if (const auto n = input.port_number()) {
      length =
          static_cast<std::size_t>(std::to_chars(buffer, buffer + sizeof buffer, *n).ptr - buffer);
    }
    if (!p.port.matches(std::string_view(buffer, length))) return false;
  }
  return p.username.matches(input.username()) && p.password.matches(input.password()) &&
         p.pathname.matches(input.pathname()) && p.search.matches(input.query().value_or("")) &&
         p.hash.matches(input.fragment().value_or(""));
}

// This view and those of the accessors below point into the heap-allocated impl. They stay valid
// when the pattern is moved, but not after the impl is destroyed or replaced by an assignment.
std::string_view url_pattern::protocol() const { return m_impl->protocol.pattern; }
std::string_view url_pattern::username() const { return m_impl->username.pattern; }
std::string_view url_pattern::password() const { return m_impl->password.pattern; }
std::string_view url_pattern::hostname() const { return m_impl->hostname.pattern; }
std::string_view url_pattern::port() const { return m_impl->port.pattern; }
std::string_view url_pattern::pathname() const { return m_impl->pathname.pattern; }
std::string_view url_pattern::search() const { return m_impl->search.pattern; }
std::string_view url_pattern::hash() const { return m_impl->hash.pattern; }

// True just for groups written as regular expressions; plain wildcards and named groups without
// one do not count.
bool url_pattern::has_regexp_groups() const {
  const impl& p = *m_impl;
  return p.protocol.has_regexp_groups || p.username.has_regexp_groups ||
         p.password.has_regexp_groups || p.hostname.has_regexp_groups || p.port.has_regexp_groups ||
         p.pathname.has_regexp_groups || p.search.has_regexp_groups || p.hash.has_regexp_groups;
}

// Builds a pattern that has to name its own protocol, then widens the trailing components. Parsing
// is done here rather than by create, so the fields can be changed before they are compiled.
result<url_pattern> parse_remote_pattern(std::string_view pattern) {
  url_pattern_init init;
  try {
    init = init_from_constructor_string(pattern);
  } catch (const std::exception& e) {
    return make_error("invalid remote URL pattern '" + std::string(pattern) + "': " + e.what());
  }
  if (!init.protocol)
    return make_error("remote URL pattern '" + std::string(pattern) + "' must be absolute");
  // A bare origin means the whole origin: the constructor string leaves these absent or empty
  // where a page author means "anything".
  if (!init.pathname || init.pathname->empty() || *init.pathname == "/") init.pathname = "*";
  // A query or fragment is allowed unless the pattern restricts it. Written out as "/a", the path
  // is kept as it is, yet "/a?x=1" still matches because the search becomes "*".
  if (!init.search || init.search->empty()) init.search = "*";
  if (!init.hash || init.hash->empty()) init.hash = "*";
  auto r = url_pattern::create(init);
  if (!r)
    return make_error("remote URL pattern '" + std::string(pattern) + "': " + r.err().message);
  return r;
}

}  // namespace mirel
