// The basic URL parser: one pass over the input writing the serialized URL into one buffer.
#include "url/url.hpp"

#include <unicode/utf8.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "url/url_detail.hpp"

namespace mirel {

using namespace url_detail;

namespace {

// Every offset must fit the record's 32-bit fields even after the worst growth (an invalid byte
// becomes U+FFFD, which percent-encodes to nine bytes).
constexpr std::size_t max_input = 400u * 1024u * 1024u;

// Lies outside 0..255, the range at() returns for real bytes, so no input byte, not even 0xFF, can
// be mistaken for the end.
constexpr int eof = -1;

struct special_scheme {
  std::string_view name;
  int default_port;  // -1: none
};
// Default ports are left out of the serialization. The -1 of "file", also used for non-special
// schemes, equals no parsed port, since those run from 0 to 65535.
constexpr special_scheme special_schemes[] = {
    {"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443}, {"ftp", 21}, {"file", -1},
};

// The comparison is exact, so the scheme must already be lowercase. The result points into the
// static table; nullptr means the scheme is not special.
const special_scheme* find_special(std::string_view scheme) {
  for (const auto& s : special_schemes) {
    if (s.name == scheme) return &s;
  }
  return nullptr;
}

// Reads bytes as UTF-8 the way the Encoding Standard's decoder does: each maximal invalid
// subsequence becomes one U+FFFD. Also drops ASCII tab and newline, which the URL parser removes
// wherever they appear.
void sanitize(std::string_view in, std::string& out) {
  // A guess, not a bound: one invalid byte turns into three, so the buffer may still grow.
  out.reserve(in.size() + 16);
  static constexpr char replacement[] = "\xEF\xBF\xBD";
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(in.data());
  std::size_t i = 0;
  const std::size_t n = in.size();
  while (i < n) {
    // Plain ASCII runs are copied in one go.
    std::size_t run = i;
    while (run < n) {
      const auto u = static_cast<unsigned char>(in[run]);
      if (u >= 0x80 || u == '\t' || u == '\n' || u == '\r') break;
      ++run;
    }
    out.append(in.data() + i, run - i);
    i = run;
    if (i == n) break;
    const auto b = static_cast<unsigned char>(in[i]);
    if (b < 0x80) {  // tab or newline: dropped
      ++i;
      continue;
    }
    // ICU stops before the offending byte of an ill-formed sequence, so that byte is read again
    // as the start of the next one.
    const std::size_t start = i;
    // U8_NEXT moves i past what it read and makes c negative for an ill-formed sequence. E2 82 41
    // gives one U+FFFD for the first two bytes; 41 is then copied as plain ASCII on the next turn.
    UChar32 c = 0;
    U8_NEXT(bytes, i, n, c);
    if (c < 0) {
      out.append(replacement, 3);
    } else {
      out.append(in.data() + start, i - start);
    }
  }
}

// Takes "C:" as well as the older "C|" form; close_segment() later rewrites the '|' to ':'.
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

// The letter must fill a whole segment: "C|/x" and "C|" match, "C|x" does not.
bool starts_with_windows_drive_letter(std::string_view s) {
  return s.size() >= 2 && is_windows_drive_letter(s.substr(0, 2)) &&
         (s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#');
}

// Matches "." and its encoded forms "%2e" and "%2E"; OR-ing 0x20 folds the case of the last
// letter. append_encoded() leaves '%' alone, so these forms reach the buffer unchanged.
bool is_single_dot(std::string_view s) {
  return s == "." || (s.size() == 3 && s[0] == '%' && s[1] == '2' && (s[2] | 0x20) == 'e');
}

// The length picks the possible spellings: two bytes for "..", four for ".%2e" or "%2e.", six for
// "%2e%2e".
bool is_double_dot(std::string_view s) {
  switch (s.size()) {
    case 2:
      return s == "..";
    case 4:
      return (s[0] == '.' && is_single_dot(s.substr(1))) ||
             (s[3] == '.' && is_single_dot(s.substr(0, 3)));
    case 6:
      return is_single_dot(s.substr(0, 3)) && is_single_dot(s.substr(3));
    default:
      return false;
  }
}

// Host and port have no states of their own because parse_authority() reads them along with the
// userinfo; the scheme is likewise read whole in scheme_start.
enum class state : std::uint8_t {
  scheme_start,
  no_scheme,
  special_relative_or_authority,
  path_or_authority,
  relative,
  relative_slash,
  special_authority_slashes,
  special_authority_ignore_slashes,
  authority,
  file,
  file_slash,
  file_host,
  path_start,
  path,
  opaque_path,
  query,
  fragment,
};

}  // namespace

// The state machine follows the URL Standard's basic URL parser state by state; the authority,
// file host and scheme states read their whole extent at once instead of byte by byte, and the
// path, query and fragment states copy runs of plain bytes in bulk.
class url_parser {
 public:
  // Both arguments are borrowed and must stay alive until run() returns. A parser serves one run,
  // as run() moves the record out.
  url_parser(std::string_view input, const url* base) : m_in(input), m_base(base) {}

  std::optional<url> run();

 private:
  // The index is signed and checked at both ends, so lookahead such as at(p + 1) yields eof past
  // the input instead of reading out of bounds.
  int at(std::ptrdiff_t i) const {
    return (i >= 0 && static_cast<std::size_t>(i) < m_in.size())
               ? static_cast<unsigned char>(m_in[static_cast<std::size_t>(i)])
               : eof;
  }
  std::string_view rest(std::ptrdiff_t i) const {
    return m_in.substr(std::min(static_cast<std::size_t>(i), m_in.size()));
  }
  bool is_file() const { return m_file; }

  // Sets the three scheme-dependent fields together. They decide whether '\' acts as '/', which
  // port is dropped and whether drive letters count, so this must run before any authority or path
  // is parsed.
  void set_scheme_flags(std::string_view scheme) {
    const auto* s = find_special(scheme);
    m_special = s != nullptr;
    m_default_port = s != nullptr ? s->default_port : -1;
    m_file = scheme == "file";
  }
  // Copies scheme and authority (userinfo, host, port) of the base.
  void copy_base_authority() {
    const url& b = *m_base;
    // Replaces the whole buffer with the base's prefix. Because that prefix starts at 0, the
    // base's offsets hold here unchanged.
    m_out.assign(b.m_href, 0, b.m_authority_end);
    m_u.m_username_begin = b.m_username_begin;
    m_u.m_username_end = b.m_username_end;
    m_u.m_password_begin = b.m_password_begin;
    m_u.m_password_end = b.m_password_end;
    m_u.m_host_begin = b.m_host_begin;
    m_u.m_host_end = b.m_host_end;
    m_u.m_port = b.m_port;
    m_u.m_has_host = b.m_has_host;
    m_authority_end = b.m_authority_end;
    // Taken from the buffer and not from the base's m_path_begin, which lies two bytes further on
    // when finish() inserted "/.". For the base "web+x:/.//y" the authority ends at 6 but the path
    // begins at 8.
    m_path_begin = m_out.size();
  }
  // Must follow copy_base_authority(), which sets where the path begins. The pathname leaves out
  // an inserted "/."; finish() adds it again if the new path still needs it.
  void copy_base_path() { m_out.append(m_base->pathname()); }
  // An empty but present query is copied as a bare '?', which keeps it distinct from an absent
  // one. The text is already encoded and is appended as it stands.
  void copy_base_query() {
    if (m_base->m_has_query) {
      begin_query();
      m_out.append(*m_base->query());
    }
  }
  // Writes "//" and an empty host (file URLs always have a host).
  void write_empty_host() {
    m_out += "//";
    mark_empty_userinfo();
    m_u.m_host_begin = m_u.m_host_end = static_cast<std::uint32_t>(m_out.size());
    m_u.m_has_host = true;
    m_authority_end = m_path_begin = m_out.size();
  }
  // Collapses username and password to empty ranges at the current end of the buffer, so their
  // accessors return "" unless parse_authority() widens them.
  void mark_empty_userinfo() {
    const auto pos = static_cast<std::uint32_t>(m_out.size());
    m_u.m_username_begin = m_u.m_username_end = m_u.m_password_begin = m_u.m_password_end = pos;
  }
  // The first call wins. With "?q#f", begin_query() fixes the path's end and the later
  // begin_fragment() must not move it past the query.
  void close_path() {
    if (!m_path_closed) {
      m_path_end = m_out.size();
      m_path_closed = true;
    }
  }
  void begin_query() {
    close_path();
    m_out += '?';
    // Taken after the '?' is written, so the offset points at the first query byte; readers
    // subtract 1 to reach the '?'.
    m_u.m_query_begin = static_cast<std::uint32_t>(m_out.size());
    m_u.m_has_query = true;
  }
  void begin_fragment() {
    close_path();
    m_out += '#';
    m_u.m_fragment_begin = static_cast<std::uint32_t>(m_out.size());
    m_u.m_has_fragment = true;
  }

  // Removes the last segment with its slash: "/a/b" becomes "/a". Expects a path that is empty or
  // starts with '/', as open_segment() builds it.
  void shorten_path() {
    const std::string_view path = std::string_view(m_out).substr(m_path_begin);
    // Without this check, rfind() would find a slash of the authority's "//" and cut into it.
    if (path.empty()) return;
    // A file path that is just a drive, such as "/C:", is kept, so ".." cannot climb above the
    // drive.
    if (m_file && path.size() == 3 && is_ascii_alpha(path[1]) && path[2] == ':') return;
    m_out.resize(m_out.rfind('/'));
  }
  // Writes the segment's leading slash itself, which is why the states consume the input's slash
  // without copying it. m_segment_begin - 1 is therefore the index of that slash.
  void open_segment() {
    m_out += '/';
    m_segment_begin = m_out.size();
    m_segment_open = true;
  }
  // Ends the open segment at c: dot segments are resolved against what is already written.
  void close_segment(int c) {
    const bool slash = c == '/' || (m_special && c == '\\');
    const std::string_view seg = std::string_view(m_out).substr(m_segment_begin);
    // Tested on the encoded text in the buffer. The resize also takes off the slash of the dot
    // segment, and shorten_path() then removes the segment before it.
    if (is_double_dot(seg)) {
      m_out.resize(m_segment_begin - 1);
      shorten_path();
      // With no slash to follow, no further segment will be opened, so the closing slash is added
      // here: "/a/b/.." ends as "/a/". In "/a/b/../c" the slash comes from opening "c", giving
      // "/a/c".
      if (!slash) m_out += '/';
    } else if (is_single_dot(seg)) {
      m_out.resize(m_segment_begin - 1);
      if (!slash) m_out += '/';
    } else if (m_file && m_segment_begin - 1 == m_path_begin && is_windows_drive_letter(seg)) {
      m_out[m_segment_begin + 1] = ':';
    }
    m_segment_open = false;
  }

  bool parse_authority(std::ptrdiff_t& p);
  bool parse_file_host(std::ptrdiff_t& p);
  void finish();

  std::string_view m_in;
  const url* m_base;
  url m_u;
  // An alias of the record's href, so assigning a whole url to m_u, as the no_scheme state does,
  // also replaces the output buffer.
  std::string& m_out = m_u.m_href;
  bool m_special = false;
  bool m_file = false;
  int m_default_port = -1;
  // Working copies of the offsets; finish() writes them into the record, overwriting whatever m_u
  // held.
  std::size_t m_authority_end = 0;
  std::size_t m_path_begin = 0;
  std::size_t m_path_end = 0;
  bool m_path_closed = false;
  // Index of the first byte after the segment's slash; meaningful while m_segment_open is true.
  std::size_t m_segment_begin = 0;
  // Also tells run(), after parse_file_host(), that a drive letter has already been written as the
  // first path segment.
  bool m_segment_open = false;
};

// Authority, host and port states at once: the authority ends at the first '/', '?', '#' (or '\'
// for special URLs); everything before its last '@' is userinfo.
bool url_parser::parse_authority(std::ptrdiff_t& p) {
  const std::size_t begin = static_cast<std::size_t>(p);
  std::size_t end = begin;
  const std::size_t n = m_in.size();
  while (end < n) {
    const char c = m_in[end];
    if (c == '/' || c == '?' || c == '#' || (m_special && c == '\\')) break;
    ++end;
  }
  std::size_t host_begin = begin;
  m_out += "//";
  mark_empty_userinfo();
  const std::string_view authority = m_in.substr(begin, end - begin);
  // Searching from the back lets the userinfo hold '@' itself: "u@v@h" has the host "h" and is
  // written as "u%40v@h".
  const std::size_t at_sign = authority.rfind('@');
  if (at_sign != std::string_view::npos) {
    const std::string_view userinfo = authority.substr(0, at_sign);
    // The first ':' splits name from password, so "a:b:c" gives the password "b:c", written
    // "b%3Ac". Without a colon, substr(0, npos) takes the whole userinfo as the name.
    const std::size_t colon = userinfo.find(':');
    const std::size_t before = m_out.size();
    append_encoded(m_out, userinfo.substr(0, colon), userinfo_set);
    // The password starts out as an empty range at the end of the name, which stands if none
    // follows.
    m_u.m_username_end = m_u.m_password_begin = m_u.m_password_end =
        static_cast<std::uint32_t>(m_out.size());
    // An empty password gets no ':', so "u:@h" is written as "u@h".
    if (colon != std::string_view::npos && colon + 1 < userinfo.size()) {
      m_out += ':';
      m_u.m_password_begin = static_cast<std::uint32_t>(m_out.size());
      append_encoded(m_out, userinfo.substr(colon + 1), userinfo_set);
      m_u.m_password_end = static_cast<std::uint32_t>(m_out.size());
    }
    if (m_out.size() != before) m_out += '@';
    host_begin = begin + at_sign + 1;
    if (host_begin == end) return false;  // credentials without a host
  }
  // The port starts at the first ':' outside brackets.
  std::size_t host_end = host_begin;
  // The colons of an IPv6 address must not start the port: "[::1]:80" splits into "[::1]" and
  // "80".
  bool inside_brackets = false;
  for (; host_end < end; ++host_end) {
    const char c = m_in[host_end];
    if (c == '[') inside_brackets = true;
    if (c == ']') inside_brackets = false;
    if (c == ':' && !inside_brackets) break;
  }
  const std::string_view host = m_in.substr(host_begin, host_end - host_begin);
  if (host.empty() && (m_special || host_end != end)) return false;
  m_u.m_host_begin = static_cast<std::uint32_t>(m_out.size());
  // Non-special schemes get an opaque host. On failure the buffer may hold extra bytes, but the
  // whole parse fails and its record is discarded.
  if (!parse_host_into(host, !m_special, m_out)) return false;
  m_u.m_host_end = static_cast<std::uint32_t>(m_out.size());
  m_u.m_has_host = true;
  if (host_end != end) {
    const std::string_view digits = m_in.substr(host_end + 1, end - host_end - 1);
    std::uint32_t value = 0;
    for (const char c : digits) {
      if (!is_ascii_digit(c)) return false;
      value = value * 10 + static_cast<std::uint32_t>(c - '0');
      // Checking after each digit keeps the value at 655359 or less, so a long digit string cannot
      // overflow. Leading zeros are harmless: "00080" is 80.
      if (value > 65535) return false;
    }
    // For https, "h:", "h:443" and "h:0443" all leave the port null and write nothing after the
    // host.
    if (!digits.empty() && static_cast<int>(value) != m_default_port) {
      m_u.m_port = static_cast<std::uint16_t>(value);
      m_out += ':';
      m_out += std::to_string(value);
    }
  }
  m_authority_end = m_path_begin = m_out.size();
  // One before the terminator, because the loop in run() advances p before path_start looks at it.
  // For an empty authority this is begin - 1, and the state change still ensures progress.
  p = static_cast<std::ptrdiff_t>(end) - 1;
  return true;
}

// The file host state: returns false on failure; leaves p on the byte before the terminator.
bool url_parser::parse_file_host(std::ptrdiff_t& p) {
  const std::size_t begin = static_cast<std::size_t>(p);
  std::size_t end = begin;
  while (end < m_in.size()) {
    const char c = m_in[end];
    if (c == '/' || c == '\\' || c == '?' || c == '#') break;
    ++end;
  }
  p = static_cast<std::ptrdiff_t>(end) - 1;
  const std::string_view buffer = m_in.substr(begin, end - begin);
  if (is_windows_drive_letter(buffer)) {
    // "file://C:/x": the drive letter is the first path segment, not a host.
    write_empty_host();
    // The segment stays open with the letter in it. run() then goes straight to the path state,
    // where the next delimiter closes it and turns "C|" into "C:".
    open_segment();
    m_out.append(buffer);
    return true;
  }
  if (buffer.empty()) {
    write_empty_host();
    return true;
  }
  m_out += "//";
  mark_empty_userinfo();
  const std::size_t host_begin = m_out.size();
  // The whole span goes to the host parser; no port is split off for file URLs.
  if (!parse_host_into(buffer, false, m_out)) return false;
  if (std::string_view(m_out).substr(host_begin) == "localhost") m_out.resize(host_begin);
  m_u.m_host_begin = static_cast<std::uint32_t>(host_begin);
  m_u.m_host_end = static_cast<std::uint32_t>(m_out.size());
  m_u.m_has_host = true;
  m_authority_end = m_path_begin = m_out.size();
  return true;
}

std::optional<url> url_parser::run() {
  m_out.reserve(m_in.size() + 16);
  state st = state::scheme_start;
  const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(m_in.size());
  std::ptrdiff_t p = 0;
  // Each turn handles the byte at p. A state that leaves p alone consumes the byte; one that does
  // --p hands the same byte to the next state. States that read a whole run set p to its last
  // byte. This is why p is signed: it can be -1 between turns.
  for (;; ++p) {
    const int c = at(p);
    switch (st) {
      case state::scheme_start: {
        // Scheme start and scheme states.
        std::size_t i = 0;
        if (c != eof && is_ascii_alpha(static_cast<char>(c))) {
          while (i < m_in.size() && has_class(m_in[i], scheme_char)) ++i;
        }
        // "a/b" stops at '/', and "1x:" does not start with a letter, so neither has a scheme.
        // Setting p to -1 makes no_scheme start again at the first byte.
        if (i == 0 || i >= m_in.size() || m_in[i] != ':') {
          st = state::no_scheme;
          p = -1;
          break;
        }
        m_out.append(m_in.data(), i);
        for (char& ch : m_out) ch = ascii_lower(ch);
        // Must come after the lowercasing and before the ':' is appended, since the scheme is
        // looked up by exact match.
        set_scheme_flags(m_out);
        m_u.m_scheme_end = static_cast<std::uint32_t>(i);
        m_out += ':';
        m_authority_end = m_path_begin = m_out.size();
        // Gives userinfo and host valid empty offsets right after the ':' for URLs that turn out
        // to have no authority.
        mark_empty_userinfo();
        m_u.m_host_begin = m_u.m_host_end = static_cast<std::uint32_t>(m_out.size());
        p = static_cast<std::ptrdiff_t>(i);
        if (m_file) {
          st = state::file;
        } else if (m_special && m_base != nullptr && m_base->scheme() == m_out.substr(0, i)) {
          st = state::special_relative_or_authority;
        } else if (m_special) {
          st = state::special_authority_slashes;
        } else if (at(p + 1) == '/') {
          st = state::path_or_authority;
          // Steps onto the first slash, so path_or_authority sees the byte after it.
          ++p;
        } else {
          m_u.m_opaque_path = true;
          st = state::opaque_path;
        }
        break;
      }
      case state::no_scheme:
        // Without a base a relative input cannot be resolved. An opaque base such as "mailto:a"
        // accepts nothing but a fragment; even empty input fails.
        if (m_base == nullptr || (m_base->m_opaque_path && c != '#')) return std::nullopt;
        if (m_base->m_opaque_path) {
          // Only a fragment can be resolved against a URL with an opaque path.
          m_u = *m_base;
          // Drops the base's fragment with its '#', which sits one byte before m_fragment_begin.
          if (m_u.m_has_fragment) m_out.resize(m_u.m_fragment_begin - 1u);
          set_scheme_flags(m_u.scheme());
          // The working offsets must be loaded from the copied record, since finish() writes them
          // back. Marking the path closed stops begin_fragment() from moving its end past the
          // base's query.
          m_authority_end = m_u.m_authority_end;
          m_path_begin = m_u.m_path_begin;
          m_path_end = m_u.m_path_end;
          m_path_closed = true;
          m_u.m_has_fragment = false;
          begin_fragment();
          st = state::fragment;
        } else if (m_base->scheme() != "file") {
          st = state::relative;
          --p;
        } else {
          st = state::file;
          // The file state does not write the scheme, so it is put in place here; the relative
          // state takes it from the base instead.
          m_out.assign("file:");
          set_scheme_flags("file");
          m_u.m_scheme_end = 4;
          --p;
        }
        break;
      case state::special_relative_or_authority:
        if (c == '/' && at(p + 1) == '/') {
          st = state::special_authority_ignore_slashes;
          ++p;
        } else {
          // A single slash is not enough for an authority: "https:/x" against an https base keeps
          // the base's host and replaces the path.
          st = state::relative;
          --p;
        }
        break;
      case state::path_or_authority:
        if (c == '/') {
          st = state::authority;
        } else {
          // The slash already consumed is not lost: open_segment() writes one when the path state
          // starts.
          st = state::path;
          --p;
        }
        break;
      case state::relative:
        m_u.m_scheme_end = m_base->m_scheme_end;
        set_scheme_flags(m_base->scheme());
        // The + 1 includes the ':'. When the input repeated the base's scheme, this replaces it
        // with the same text.
        m_out.assign(m_base->m_href, 0, m_base->m_scheme_end + 1u);
        if (c == '/' || (m_special && c == '\\')) {
          st = state::relative_slash;
        } else {
          copy_base_authority();
          copy_base_path();
          if (c == '?') {
            // A query replaces the base's query and keeps its path; a lone fragment keeps both;
            // empty input keeps all but the base's fragment.
            begin_query();
            st = state::query;
          } else if (c == '#') {
            copy_base_query();
            begin_fragment();
            st = state::fragment;
          } else if (c == eof) {
            copy_base_query();
          } else {
            // The last base segment gives way to the input: the path "/a/b" with "c" is cut to
            // "/a", and the path state then adds "/c".
            shorten_path();
            st = state::path;
            --p;
          }
        }
        break;
      case state::relative_slash:
        if (m_special && (c == '/' || c == '\\')) {
          st = state::special_authority_ignore_slashes;
        } else if (c == '/') {
          st = state::authority;
        } else {
          copy_base_authority();
          st = state::path;
          --p;
        }
        break;
      case state::special_authority_slashes:
        st = state::special_authority_ignore_slashes;
        if (c == '/' && at(p + 1) == '/') {
          ++p;
        } else {
          --p;
        }
        break;
      case state::special_authority_ignore_slashes:
        if (c != '/' && c != '\\') {
          st = state::authority;
          --p;
        }
        break;
      case state::authority:
        if (!parse_authority(p)) return std::nullopt;
        st = state::path_start;
        break;
      case state::file:
        m_u.m_scheme_end = 4;
        if (c == '/' || c == '\\') {
          st = state::file_slash;
        } else if (m_base != nullptr && m_base->scheme() == "file") {
          copy_base_authority();
          copy_base_path();
          if (c == '?') {
            begin_query();
            st = state::query;
          } else if (c == '#') {
            copy_base_query();
            begin_fragment();
            st = state::fragment;
          } else if (c == eof) {
            copy_base_query();
          } else {
            if (!starts_with_windows_drive_letter(rest(p))) {
              shorten_path();
            } else {
              m_out.resize(m_path_begin);
            }
            st = state::path;
            --p;
          }
        } else {
          write_empty_host();
          st = state::path;
          --p;
        }
        break;
      case state::file_slash:
        if (c == '/' || c == '\\') {
          st = state::file_host;
        } else {
          if (m_base != nullptr && m_base->scheme() == "file") {
            copy_base_authority();
            const std::string_view base_path = m_base->pathname();
            if (!starts_with_windows_drive_letter(rest(p)) && base_path.size() >= 3 &&
                is_ascii_alpha(base_path[1]) && base_path[2] == ':' &&
                (base_path.size() == 3 || base_path[3] == '/')) {
              m_out.append(base_path.substr(0, 3));
            }
          } else {
            write_empty_host();
          }
          st = state::path;
          --p;
        }
        break;
      case state::file_host:
        if (!parse_file_host(p)) return std::nullopt;
        st = m_segment_open ? state::path : state::path_start;
        break;
      case state::path_start:
        if (m_special) {
          st = state::path;
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          begin_query();
          st = state::query;
        } else if (c == '#') {
          begin_fragment();
          st = state::fragment;
        } else if (c != eof) {
          st = state::path;
          if (c != '/') --p;
        }
        break;
      case state::path: {
        // Opening on the byte after a slash, or on eof, is what preserves a trailing slash: at the
        // end of "/a/" an empty segment is opened and closed, leaving its '/' in the buffer.
        if (!m_segment_open) open_segment();
        if (c == eof || c == '/' || (m_special && c == '\\') || c == '?' || c == '#') {
          close_segment(c);
          if (c == '?') {
            begin_query();
            st = state::query;
          } else if (c == '#') {
            begin_fragment();
            st = state::fragment;
          }
          break;
        }
        std::size_t e = static_cast<std::size_t>(p);
        while (e < m_in.size()) {
          const char ch = m_in[e];
          if (ch == '/' || ch == '?' || ch == '#' || (m_special && ch == '\\')) break;
          ++e;
        }
        // Only the segment's text is encoded here; the delimiter that ended the run is seen on the
        // next turn and closes the segment.
        append_encoded(m_out,
                       m_in.substr(static_cast<std::size_t>(p), e - static_cast<std::size_t>(p)),
                       path_set);
        p = static_cast<std::ptrdiff_t>(e) - 1;
        break;
      }
      case state::opaque_path: {
        if (c == '?') {
          begin_query();
          st = state::query;
          break;
        }
        if (c == '#') {
          begin_fragment();
          st = state::fragment;
          break;
        }
        if (c == eof) break;
        std::size_t e = static_cast<std::size_t>(p);
        while (e < m_in.size() && m_in[e] != '?' && m_in[e] != '#') ++e;
        std::string_view run =
            m_in.substr(static_cast<std::size_t>(p), e - static_cast<std::size_t>(p));
        // A space right before the query or fragment is encoded so that it survives.
        const bool trailing_space = e < m_in.size() && !run.empty() && run.back() == ' ';
        // Other spaces stay as they are, since c0_control_set does not cover them: "web+x:a b ?q"
        // becomes "web+x:a b%20?q".
        if (trailing_space) run.remove_suffix(1);
        append_encoded(m_out, run, c0_control_set);
        if (trailing_space) m_out += "%20";
        p = static_cast<std::ptrdiff_t>(e) - 1;
        break;
      }
      case state::query: {
        if (c == '#') {
          begin_fragment();
          st = state::fragment;
          break;
        }
        if (c == eof) break;
        // Another '?' is ordinary query data; only '#' ends the query.
        std::size_t e = m_in.find('#', static_cast<std::size_t>(p));
        if (e == std::string_view::npos) e = m_in.size();
        // Special schemes also encode the apostrophe, the one byte by which the two sets differ.
        append_encoded(m_out,
                       m_in.substr(static_cast<std::size_t>(p), e - static_cast<std::size_t>(p)),
                       m_special ? special_query_set : query_set);
        p = static_cast<std::ptrdiff_t>(e) - 1;
        break;
      }
      case state::fragment:
        if (c != eof) {
          // Everything left belongs to the fragment, later '#' bytes included, and those are not
          // encoded.
          append_encoded(m_out, m_in.substr(static_cast<std::size_t>(p)), fragment_set);
          p = n - 1;
        }
        break;
    }
    // Tested after the state has run, so the state current at the end also handles eof. A state
    // that hands eof on with --p brings p below n and keeps the loop going for the next one.
    if (p >= n) break;
  }
  finish();
  return std::move(m_u);
}

// Runs once, after the last state, because it settles the offsets that the accessors rely on.
void url_parser::finish() {
  close_path();
  // Without a host, userinfo, host and port all become empty ranges right after the ':'.
  if (!m_u.m_has_host) {
    m_authority_end = m_u.m_scheme_end + 1u;
    const auto pos = static_cast<std::uint32_t>(m_authority_end);
    m_u.m_username_begin = m_u.m_username_end = m_u.m_password_begin = m_u.m_password_end = pos;
    m_u.m_host_begin = m_u.m_host_end = pos;
  }
  // Without a host, a path starting with an empty segment would read back as an authority
  // ("web+x://y"), so "/." keeps it a path in the serialization.
  if (!m_u.m_opaque_path && !m_u.m_has_host && m_path_end - m_path_begin > 1 &&
      m_out.compare(m_path_begin, 2, "//") == 0) {
    // Every offset behind the insertion moves by 2, while the authority's end stays put. For
    // "web+x:/.//y" the path "//y" moves from 6..9 to 8..11, so pathname() still returns "//y"
    // without the "/.".
    m_out.insert(m_path_begin, "/.");
    m_path_begin += 2;
    m_path_end += 2;
    if (m_u.m_has_query) m_u.m_query_begin += 2;
    if (m_u.m_has_fragment) m_u.m_fragment_begin += 2;
  }
  // These casts rely on the input limit checked in url::parse().
  m_u.m_authority_end = static_cast<std::uint32_t>(m_authority_end);
  m_u.m_path_begin = static_cast<std::uint32_t>(m_path_begin);
  m_u.m_path_end = static_cast<std::uint32_t>(m_path_end);
  m_u.m_special = m_special;
}

std::optional<url> url::parse(std::string_view input, const url* base) {
  // Leading and trailing C0 controls and spaces go; clean input (the common case) is used as is.
  std::size_t b = 0, e = input.size();
  while (b < e && static_cast<unsigned char>(input[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(input[e - 1]) <= 0x20) --e;
  input = input.substr(b, e - b);
  // Nine output bytes for each of 400 MiB make 3600 MiB, below the 4096 MiB that a 32-bit offset
  // can reach.
  if (input.size() > max_input) return std::nullopt;
  // Branch-free so the compiler can vectorize it: this scan touches every byte of every URL.
  unsigned dirty = 0;
  // Flags tabs, line breaks and all non-ASCII bytes, so valid UTF-8 beyond ASCII also takes the
  // sanitizing path.
  for (const char c : input) {
    const auto u = static_cast<unsigned char>(c);
    dirty |= (u >> 7) | static_cast<unsigned>(u == '\t') | static_cast<unsigned>(u == '\n') |
             static_cast<unsigned>(u == '\r');
  }
  if (dirty == 0) return url_parser(input, base).run();
  std::string sanitized;
  sanitize(input, sanitized);
  // The parser merely views the sanitized string, which lives until run() has returned a record
  // owning its own text.
  return url_parser(sanitized, base).run();
}

// An invalid base fails the call even when the input is absolute. The parsed base can be a local,
// since the result copies what it needs from it.
std::optional<url> url::parse(std::string_view input, std::string_view base) {
  const auto b = parse(base);
  if (!b) return std::nullopt;
  return parse(input, &*b);
}

const std::string& url::href() const noexcept { return m_href; }

std::string url::origin() const {
  const std::string_view s = scheme();
  if (s == "blob") {
    const auto inner = parse(pathname());
    if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) return inner->origin();
    return "null";
  }
  if (s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp") {
    std::string o(s);
    o += "://";
    // From the host's start to the authority's end covers the port but not the userinfo. Default
    // ports were already dropped while parsing.
    o.append(m_href, m_host_begin, m_authority_end - m_host_begin);
    return o;
  }
  return "null";
}

std::string url::protocol() const { return m_href.substr(0, m_scheme_end + 1u); }

// Returns the percent-encoded form as a view into m_href, valid no longer than the url itself.
std::string_view url::username() const noexcept {
  return std::string_view(m_href).substr(m_username_begin, m_username_end - m_username_begin);
}

std::string_view url::password() const noexcept {
  return std::string_view(m_href).substr(m_password_begin, m_password_end - m_password_begin);
}

std::string url::host() const {
  return m_href.substr(m_host_begin, m_authority_end - m_host_begin);
}

std::string_view url::hostname() const noexcept {
  return std::string_view(m_href).substr(m_host_begin, m_host_end - m_host_begin);
}

std::string url::port() const { return m_port ? std::to_string(*m_port) : std::string(); }

// Starts after an inserted "/.", so the result is the path itself and can differ from what follows
// the authority in href().
std::string_view url::pathname() const noexcept {
  return std::string_view(m_href).substr(m_path_begin, m_path_end - m_path_begin);
}

std::string url::search() const {
  if (!m_has_query) return {};
  // The query ends just before the '#', one byte ahead of m_fragment_begin, or at the end of the
  // href.
  const std::size_t end = m_has_fragment ? m_fragment_begin - 1u : m_href.size();
  if (end == m_query_begin) return {};
  return m_href.substr(m_query_begin - 1u, end - (m_query_begin - 1u));
}

std::string url::hash() const {
  // The fragment is the last part of the href, so an offset equal to its size means an empty
  // fragment.
  if (!m_has_fragment || m_fragment_begin == m_href.size()) return {};
  return m_href.substr(m_fragment_begin - 1u);
}

std::string_view url::scheme() const noexcept {
  return std::string_view(m_href).substr(0, m_scheme_end);
}

bool url::has_host() const noexcept { return m_has_host; }
std::optional<std::uint16_t> url::port_number() const noexcept { return m_port; }
bool url::has_opaque_path() const noexcept { return m_opaque_path; }
bool url::is_special() const noexcept { return m_special; }

// Unlike search(), leaves out the '?' and reports an empty query as present; copy_base_query()
// depends on that.
std::optional<std::string_view> url::query() const noexcept {
  if (!m_has_query) return std::nullopt;
  const std::size_t end = m_has_fragment ? m_fragment_begin - 1u : m_href.size();
  return std::string_view(m_href).substr(m_query_begin, end - m_query_begin);
}

std::optional<std::string_view> url::fragment() const noexcept {
  if (!m_has_fragment) return std::nullopt;
  return std::string_view(m_href).substr(m_fragment_begin);
}

}  // namespace mirel
