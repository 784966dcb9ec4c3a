// WHATWG URL Standard: the basic URL parser, URL records and their serializations.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mirel {

// A parsed URL record. Immutable; every accessor returns the serialization a page would see
// through the URL API (href, protocol, host, ...) or the raw component of the record.
class url {
 public:
  // The basic URL parser with no state override. Any byte string is accepted as input (invalid
  // UTF-8 is read with replacement characters); returns nullopt on failure. Inputs longer than
  // 400 MiB fail, so every offset fits the record's 32-bit fields.
  static std::optional<url> parse(std::string_view input, const url* base = nullptr);
  static std::optional<url> parse(std::string_view input, std::string_view base);

  // Serializations.
  const std::string& href() const noexcept;
  std::string origin() const;    // "null" for an opaque origin
  std::string protocol() const;  // scheme + ":"
  std::string_view username() const noexcept;
  std::string_view password() const noexcept;
  std::string host() const;                    // hostname, then ":" port when there is a port
  std::string_view hostname() const noexcept;  // serialized host; "" when the host is null
  std::string port() const;                    // "" when the port is null
  std::string_view pathname() const noexcept;  // serialized path (opaque or segmented)
  std::string search() const;  // "" when the query is null or empty, else "?" + query
  std::string hash() const;    // "" when the fragment is null or empty, else "#" + fragment

  // Record components.
  std::string_view scheme() const noexcept;  // without ":"
  bool has_host() const noexcept;            // host is not null (an empty host counts as a host)
  std::optional<std::uint16_t> port_number() const noexcept;
  bool has_opaque_path() const noexcept;
  bool is_special() const noexcept;
  // Query and fragment keep absent and empty apart: "mirel://x?" has an empty query, "mirel://x"
  // has none.
  std::optional<std::string_view> query() const noexcept;
  std::optional<std::string_view> fragment() const noexcept;

 private:
  url() = default;
  friend class url_parser;

  std::string m_href;
  // Offsets into m_href; the parser fills them. The username starts at m_scheme_end + 3 when
  // there is a host.
  std::uint32_t m_scheme_end = 0;  // index of ':'
  std::uint32_t m_username_begin = 0, m_username_end = 0;
  std::uint32_t m_password_begin = 0, m_password_end = 0;
  std::uint32_t m_host_begin = 0, m_host_end = 0;
  std::uint32_t m_authority_end = 0;  // after the port; m_scheme_end + 1 without a host
  std::uint32_t m_path_begin = 0, m_path_end = 0;
  std::uint32_t m_query_begin = 0;     // index after '?', valid when m_has_query
  std::uint32_t m_fragment_begin = 0;  // index after '#', valid when m_has_fragment
  std::optional<std::uint16_t> m_port;
  bool m_has_host = false;
  bool m_has_query = false;
  bool m_has_fragment = false;
  bool m_opaque_path = false;
  bool m_special = false;
};

// Host parsing on its own ("domain to ASCII" with the URL Standard's UTS #46 options, IPv4,
// IPv6, opaque hosts), as the toascii conformance data exercises it. nullopt on failure.
std::optional<std::string> parse_host(std::string_view input, bool is_opaque);

}  // namespace mirel
