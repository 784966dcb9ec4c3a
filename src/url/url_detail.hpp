// Private helpers shared by the URL parser and the host parser: byte classes and percent-encoding.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace mirel::url_detail {

// Percent-encode sets as bit flags over bytes. Input reaching these has been made valid UTF-8, so
// encoding each non-ASCII byte on its own yields the UTF-8 percent-encoding of the code point.
enum encode_set : std::uint8_t {
  c0_control_set = 1,
  fragment_set = 2,
  query_set = 4,
  special_query_set = 8,
  path_set = 16,
  userinfo_set = 32,
};

// Byte classes used by the state machine and the host parser.
enum byte_class : std::uint8_t {
  forbidden_host = 1,    // forbidden host code point
  forbidden_domain = 2,  // forbidden domain code point
  hex_digit = 4,
  scheme_char = 8,  // ASCII alphanumeric, '+', '-', '.'
};

struct byte_tables {
  std::array<std::uint8_t, 256> encode{};
  std::array<std::uint8_t, 256> cls{};
};

constexpr byte_tables make_byte_tables() {
  byte_tables t;
  for (int i = 0; i < 256; ++i) {
    const auto c = static_cast<unsigned char>(i);
    std::uint8_t e = 0;
    if (c < 0x20 || c > 0x7e) e |= c0_control_set;
    const bool frag_extra = c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    const bool query_extra = c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    const bool path_extra = c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
    const bool userinfo_extra = c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
                                (c >= '[' && c <= '^') || c == '|';
    if ((e & c0_control_set) || frag_extra) e |= fragment_set;
    const bool in_query = (e & c0_control_set) || query_extra;
    if (in_query) e |= query_set;
    if (in_query || c == '\'') e |= special_query_set;
    const bool in_path = in_query || path_extra;
    if (in_path) e |= path_set;
    if (in_path || userinfo_extra) e |= userinfo_set;
    t.encode[c] = e;

    std::uint8_t k = 0;
    const bool host_bad = c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '#' ||
                          c == '/' || c == ':' || c == '<' || c == '>' || c == '?' || c == '@' ||
                          c == '[' || c == '\\' || c == ']' || c == '^' || c == '|';
    if (host_bad) k |= forbidden_host;
    if (host_bad || c < 0x20 || c == '%' || c == 0x7f) k |= forbidden_domain;
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) k |= hex_digit;
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+' ||
        c == '-' || c == '.')
      k |= scheme_char;
    t.cls[c] = k;
  }
  return t;
}

inline constexpr byte_tables tables = make_byte_tables();

constexpr bool in_set(char c, std::uint8_t set) {
  return (tables.encode[static_cast<unsigned char>(c)] & set) != 0;
}
constexpr bool has_class(char c, std::uint8_t cls) {
  return (tables.cls[static_cast<unsigned char>(c)] & cls) != 0;
}
constexpr bool is_ascii_alpha(char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
constexpr char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c;
}
constexpr int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  return (c | 0x20) - 'a' + 10;
}

// Appends s to out, percent-encoding every byte in the given set. Unencoded runs are copied in
// one go: most URL text needs no encoding at all.
inline void append_encoded(std::string& out, std::string_view s, std::uint8_t set) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (tables.encode[c] & set) {
      out.append(s.data() + run, i - run);
      const char esc[3] = {'%', hex[c >> 4], hex[c & 15]};
      out.append(esc, 3);
      run = i + 1;
    }
  }
  out.append(s.data() + run, s.size() - run);
}

// Appends the host parser's serialization of input to out; false on failure (out then holds
// unspecified extra bytes, which the caller truncates).
bool parse_host_into(std::string_view input, bool is_opaque, std::string& out);

// UTS #46 ToASCII with the URL Standard's options, appended to out; false on failure. Linear in
// the length of the domain: labels are processed one at a time.
bool idna_to_ascii(std::string_view domain, std::string& out);
// The same through ICU's whole-domain call, whose cost grows with the square of the label count:
// the reference that tests and the fuzzer hold the per-label path to.
bool idna_to_ascii_whole_domain(std::string_view domain, std::string& out);

}  // namespace mirel::url_detail
