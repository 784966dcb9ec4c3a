// URL pattern internals: pattern-string tokenizer and parser, regexp and pattern-string
// generation, and the constructor-string parser. No regex engine and no URL parser in here.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace mirel::url_pattern_detail {

// Thrown inside the pattern code where the standard throws a TypeError; the public API turns it
// into an error result (or a failed match) at its boundary.
struct pattern_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// UTF-8 ↔ code points. Ill-formed UTF-8 decodes to U+FFFD per maximal subpart, which is what
// converting to a scalar value string does to lone surrogates on the web.
std::u32string to_code_points(std::string_view utf8);
std::string to_utf8(std::u32string_view code_points);
void append_utf8(std::string& out, char32_t c);

bool is_valid_name_code_point(char32_t c, bool first);

enum class token_type {
  open,
  close,
  regexp,
  name,
  character,
  escaped_character,
  other_modifier,
  asterisk,
  end,
  invalid_character,
};

struct token {
  token_type type;
  std::size_t index;          // code point offset into the input
  std::u32string_view value;  // a view of the tokenized input, which must outlive the token
};

enum class tokenize_policy { strict, lenient };

std::vector<token> tokenize(std::u32string_view input, tokenize_policy policy);

enum class part_type { fixed_text, regexp, segment_wildcard, full_wildcard };
enum class part_modifier { none, optional, zero_or_more, one_or_more };

struct part {
  part_type type = part_type::fixed_text;
  std::string value;  // UTF-8; fixed text is already encoded
  part_modifier modifier = part_modifier::none;
  std::string name, prefix, suffix;
};

struct pattern_options {
  std::optional<char32_t> delimiter;
  std::optional<char32_t> prefix;
  bool ignore_case = false;
};

inline pattern_options default_options() { return {}; }
inline pattern_options hostname_options() { return {U'.', std::nullopt, false}; }
inline pattern_options pathname_options() { return {U'/', U'/', false}; }

using encoding_callback = std::function<std::string(std::string_view)>;

std::vector<part> parse_pattern_string(std::u32string_view input, const pattern_options& options,
                                       const encoding_callback& encode);

std::string escape_regexp_string(std::string_view input);
std::string escape_pattern_string(std::string_view input);
std::string segment_wildcard_regexp(const pattern_options& options);

struct generated_regexp {
  std::string source;  // ECMAScript syntax, as the standard writes it
  std::vector<std::string> names;
  // Capture index of each named group in `source` (a part's own regexp may hold capturing
  // groups of its own, which shift the later ones).
  std::vector<int> capture_indices;
  // ECMAScript rejects an iteration of "(x)?" that matches the empty string, leaving the group
  // undefined; RE2 reports it as matched and empty. True where that difference shows.
  std::vector<bool> empty_means_unmatched;
};

generated_regexp generate_regexp(const std::vector<part>& parts, const pattern_options& options);
std::string generate_pattern_string(const std::vector<part>& parts, const pattern_options& options);

// Capturing groups in an ECMAScript regexp source (escapes and classes skipped).
int count_capturing_groups(std::string_view source);

// The constructor string parser's result: each member absent or set (UTF-8).
struct constructor_string_result {
  std::optional<std::string> protocol, username, password, hostname, port, pathname, search, hash;
};

// `protocol_is_special` compiles a protocol pattern and reports whether it matches any special
// scheme; the parser needs it to decide whether "scheme:" is followed by an authority.
constructor_string_result parse_constructor_string(
    std::u32string_view input, const std::function<bool(std::string_view)>& protocol_is_special);

}  // namespace mirel::url_pattern_detail
