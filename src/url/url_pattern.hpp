// URL Pattern Standard: patterns over the eight URL components, with test and exec.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/result.hpp"

namespace mirel {

class url;

// URLPatternInit: every member may be absent.
struct url_pattern_init {
  std::optional<std::string> protocol, username, password, hostname, port, pathname, search, hash,
      base_url;
};

struct url_pattern_options {
  bool ignore_case = false;
};

struct url_pattern_component_result {
  std::string input;
  // Group name (or index as text for unnamed groups) → matched text; nullopt for an unmatched
  // optional group.
  std::map<std::string, std::optional<std::string>> groups;
};

struct url_pattern_result {
  // One entry per input given to exec: either a string or an init record.
  std::vector<std::variant<std::string, url_pattern_init>> inputs;
  url_pattern_component_result protocol, username, password, hostname, port, pathname, search, hash;
};

// An input to test/exec: a URL string (with an optional base) or an init record.
using url_pattern_input = std::variant<std::string, url_pattern_init>;

class url_pattern {
 public:
  // Construct from a constructor string, with an optional base URL.
  static result<url_pattern> create(std::string_view pattern,
                                    std::optional<std::string_view> base_url = std::nullopt,
                                    url_pattern_options options = {});
  // Construct from an init record.
  static result<url_pattern> create(const url_pattern_init& init, url_pattern_options options = {});

  url_pattern(url_pattern&&) noexcept;
  url_pattern& operator=(url_pattern&&) noexcept;
  ~url_pattern();

  // Both return false / nullopt when the input does not parse or does not match; they throw
  // nothing. Linear in the input's length.
  bool test(const url_pattern_input& input,
            std::optional<std::string_view> base_url = std::nullopt) const;
  std::optional<url_pattern_result> exec(
      const url_pattern_input& input,
      std::optional<std::string_view> base_url = std::nullopt) const;
  // Fast path for an already parsed URL (the permission judge's case).
  bool test(const url& input) const;

  // The component patterns, as the standard's getters serialize them.
  std::string_view protocol() const;
  std::string_view username() const;
  std::string_view password() const;
  std::string_view hostname() const;
  std::string_view port() const;
  std::string_view pathname() const;
  std::string_view search() const;
  std::string_view hash() const;
  bool has_regexp_groups() const;

 private:
  struct impl;
  explicit url_pattern(std::unique_ptr<impl> p);
  std::unique_ptr<impl> m_impl;
};

// The page permissions' reading of a remote address pattern: parse the constructor string, then
// an absent or empty path, or a path of exactly "/", becomes "*", and an absent or empty query or
// fragment becomes "*". Built on the standard constructor, which it leaves unchanged.
result<url_pattern> parse_remote_pattern(std::string_view pattern);

}  // namespace mirel
