// URL pattern internals: tokenizer, pattern parser, regexp/pattern-string generation and the
// constructor-string parser, written against code points so offsets match the web's.
#include "url/url_pattern_parser.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace mirel::url_pattern_detail {

namespace {

bool is_ascii(char32_t c) { return c < 0x80; }

}  // namespace

// Decodes UTF-8 by length, so an embedded NUL is kept. Malformed bytes become U+FFFD instead of
// failing. The byte count is an upper bound on the number of code points, which makes the single
// reserve enough.
std::u32string to_code_points(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
  for (std::size_t i = 0; i < s.size();) {
    UChar32 c = 0;
    U8_NEXT_OR_FFFD(bytes, i, s.size(), c);
    out.push_back(static_cast<char32_t>(c));
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  // U8_APPEND_UNSAFE does no checking, so values that have no UTF-8 form are replaced with U+FFFD
  // before it runs. This also keeps the output within the U8_MAX_LENGTH bytes of the buffer.
  if (U_IS_SURROGATE(c) || c > 0x10FFFF) c = 0xFFFD;
  std::uint8_t bytes[U8_MAX_LENGTH];
  std::size_t n = 0;
  U8_APPEND_UNSAFE(bytes, n, c);
  out.append(reinterpret_cast<const char*>(bytes), n);
}

std::string to_utf8(std::u32string_view cps) {
  std::string out;
  out.reserve(cps.size());
  for (char32_t c : cps) append_utf8(out, c);
  return out;
}

bool is_valid_name_code_point(char32_t c, bool first) {
  // ECMAScript IdentifierStart / IdentifierPart.
  if (c == U'$' || c == U'_') return true;
  // Must come before the cast: UChar32 is signed, and ICU properties are only defined up to
  // U+10FFFF.
  if (c > 0x10FFFF) return false;
  const auto uc = static_cast<UChar32>(c);
  if (first) return u_hasBinaryProperty(uc, UCHAR_ID_START);
  // The zero-width non-joiner and joiner are accepted after the first position only, as in
  // ECMAScript identifiers.
  return c == 0x200C || c == 0x200D || u_hasBinaryProperty(uc, UCHAR_ID_CONTINUE);
}

// ---------------------------------------------------------------------------------------------
// Tokenizer

namespace {

// Single-use scanner: run() moves the token list out at the end. Token values are views into the
// input, so the code points must outlive the tokens. Each token's index is where its syntax
// begins, which can be before its value: for ":id" at offset 5 the index is 5 and the value "id"
// starts at 6.
class tokenizer {
 public:
  tokenizer(std::u32string_view input, tokenize_policy policy) : m_input(input), m_policy(policy) {
    // A token consumes at least one code point, so there are at most as many tokens as code
    // points, plus the end token.
    m_tokens.reserve(input.size() + 1);
  }

  std::vector<token> run() {
    while (m_index < m_input.size()) {
      seek_and_get_next(m_index);
      if (m_cp == U'*') {
        add_default(token_type::asterisk);
        continue;
      }
      if (m_cp == U'+' || m_cp == U'?') {
        add_default(token_type::other_modifier);
        continue;
      }
      if (m_cp == U'\\') {
        // A backslash in last position has nothing to escape, and get_next() would read past the
        // input. In the lenient policy it becomes a one-character invalid token.
        if (m_index == m_input.size() - 1) {
          error(m_next, m_index);
          continue;
        }
        const std::size_t escaped_index = m_next;
        get_next();
        // The value leaves out the backslash, so "\:" yields ":" with the index still on the
        // backslash. The constructor parser depends on this when it compares an escaped character
        // with a delimiter.
        add(token_type::escaped_character, m_next, escaped_index, m_next - escaped_index);
        continue;
      }
      if (m_cp == U'{') {
        add_default(token_type::open);
        continue;
      }
      if (m_cp == U'}') {
        add_default(token_type::close);
        continue;
      }
      if (m_cp == U':') {
        std::size_t pos = m_next;
        const std::size_t start = pos;
        // Takes the longest run of name characters. The loop reads one code point too far before
        // it stops, so pos, not m_next, marks the end of the name.
        while (pos < m_input.size()) {
          seek_and_get_next(pos);
          // The stricter first-character rule applies only at start, so ":a1" is a name but ":1a"
          // is not.
          if (!is_valid_name_code_point(m_cp, pos == start)) break;
          pos = m_next;
        }
        // No name character followed the colon, as in "://" or ":8080". The lenient policy then
        // emits just the colon as an invalid token and scanning goes on right after it.
        if (pos <= start) {
          error(start, m_index);
          continue;
        }
        add(token_type::name, pos, start, pos - start);
        continue;
      }
      if (m_cp == U'(') {
        regexp();
        continue;
      }
      add_default(token_type::character);
    }
    // The empty end token carries the input length as its index. The pattern parser requires it as
    // its terminator, and the constructor parser uses its index as the end of the last component.
    add(token_type::end, m_index, m_index, 0);
    return std::move(m_tokens);
  }

 private:
  // Adds a regexp token, or an error token (lenient policy); false on error.
  bool regexp() {
    // The opening parenthesis is already consumed, so depth starts at 1 and the group closes when
    // it drops to 0. On an error the lenient policy emits only that parenthesis as invalid and
    // rescans the rest as ordinary pattern text.
    int depth = 1;
    std::size_t pos = m_next;
    const std::size_t start = pos;
    bool failed = false;
    while (pos < m_input.size()) {
      seek_and_get_next(pos);
      if (!is_ascii(m_cp)) {
        error(start, m_index);
        failed = true;
        break;
      }
      // A question mark straight after the opening parenthesis would turn the group into a special
      // form such as "(?:a)", while the generator supplies the capturing parentheses itself.
      if (pos == start && m_cp == U'?') {
        error(start, m_index);
        failed = true;
        break;
      }
      if (m_cp == U'\\') {
        if (pos == m_input.size() - 1) {
          error(start, m_index);
          failed = true;
          break;
        }
        // The escaped character is skipped as a pair with its backslash, so "\)" does not close
        // the group and "\(" does not open one.
        get_next();
        if (!is_ascii(m_cp)) {
          error(start, m_index);
          failed = true;
          break;
        }
        pos = m_next;
        continue;
      }
      if (m_cp == U')') {
        --depth;
        if (depth == 0) {
          pos = m_next;
          break;
        }
      } else if (m_cp == U'(') {
        ++depth;
        // Guards the lookahead below, which would otherwise read beyond the input.
        if (pos == m_input.size() - 1) {
          error(start, m_index);
          failed = true;
          break;
        }
        const std::size_t temp = m_next;
        get_next();
        // A nested parenthesis must begin a "(?" form. Plain inner captures such as "((a))" are
        // rejected, since they would add numbered groups to the pattern.
        if (m_cp != U'?') {
          error(start, m_index);
          failed = true;
          break;
        }
        // Undoes the one-character lookahead, so the question mark is examined by the next pass
        // like any other character.
        m_next = temp;
      }
      pos = m_next;
    }
    if (failed) return false;
    if (depth != 0) {
      error(start, m_index);
      return false;
    }
    // Here pos is just past the closing parenthesis. For "(ab)" at offset 0, start is 1 and pos is
    // 4, giving a length of 2; "()" gives 0 and is an error.
    const std::size_t length = pos - start - 1;
    if (length == 0) {
      error(start, m_index);
      return false;
    }
    add(token_type::regexp, pos, start, length);
    return true;
  }

  void get_next() {
    m_cp = m_input[m_next];
    ++m_next;
  }
  void seek_and_get_next(std::size_t index) {
    m_next = index;
    get_next();
  }
  // Records the token at m_index first and only then moves m_index on. The order matters, because
  // the token's index is its starting offset.
  void add(token_type type, std::size_t next_pos, std::size_t value_pos, std::size_t value_len) {
    m_tokens.push_back(token{type, m_index, m_input.substr(value_pos, value_len)});
    m_index = next_pos;
  }
  void add_default(token_type type) { add(type, m_next, m_index, m_next - m_index); }
  // The one place where the policies differ: strict throws, lenient records an invalid token and
  // lets the scan continue at next_pos. Callers pass a next_pos beyond m_index, which guarantees
  // progress.
  void error(std::size_t next_pos, std::size_t value_pos) {
    if (m_policy == tokenize_policy::strict) throw pattern_error("invalid pattern syntax");
    add(token_type::invalid_character, next_pos, value_pos, next_pos - value_pos);
  }

  std::u32string_view m_input;
  tokenize_policy m_policy;
  std::vector<token> m_tokens;
  // m_index is the start of the token being read, while m_next is the read cursor that runs ahead
  // of it; m_cp is the code point last read.
  std::size_t m_index = 0;
  std::size_t m_next = 0;
  char32_t m_cp = 0;
};

}  // namespace

std::vector<token> tokenize(std::u32string_view input, tokenize_policy policy) {
  return tokenizer(input, policy).run();
}

// ---------------------------------------------------------------------------------------------
// Pattern parser

std::string escape_regexp_string(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (char c : input) {
    // Working byte by byte is fine for UTF-8, because bytes of multi-byte sequences are 0x80 or
    // above and cannot equal one of these ASCII characters. "a.b" becomes "a\.b".
    if (std::string_view(".+*?^${}()[]|/\\").find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::string escape_pattern_string(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (char c : input) {
    // Escapes the characters that the tokenizer treats as syntax, so the text reads back as
    // literal characters.
    if (std::string_view("+*?:{}()\\").find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// Builds a lazy match of one or more characters other than the delimiter: "/" gives "[^\/]+?".
// With no delimiter the result is "[^]+?", which in ECMAScript syntax matches any character. The
// text also serves as a comparison key in add_part().
std::string segment_wildcard_regexp(const pattern_options& options) {
  std::string out = "[^";
  if (options.delimiter) {
    std::string d;
    append_utf8(d, *options.delimiter);
    out += escape_regexp_string(d);
  }
  out += "]+?";
  return out;
}

namespace {

constexpr std::string_view full_wildcard_regexp = ".*";

// Turns tokens into parts in one left-to-right pass. Literal text gathers in m_pending and is
// flushed as one fixed part before a group is added, so that the encoding callback sees whole runs
// of text. The options and callback are held by reference and must outlive the parser.
class pattern_parser {
 public:
  pattern_parser(std::u32string_view input, const pattern_options& options,
                 const encoding_callback& encode)
      : m_tokens(tokenize(input, tokenize_policy::strict)),
        m_options(options),
        m_encode(encode),
        m_segment_wildcard(segment_wildcard_regexp(options)) {}

  std::vector<part> run() {
    while (m_index < m_tokens.size()) {
      const token* char_token = try_consume(token_type::character);
      const token* name_token = try_consume(token_type::name);
      // An asterisk counts as a wildcard only when no name came before it. In ":a*" it is left for
      // try_consume_modifier(), while in "a*" it is a full wildcard after the literal "a".
      const token* regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
      if (name_token || regexp_or_wildcard) {
        std::u32string prefix;
        if (char_token) prefix = char_token->value;
        // Only the configured prefix character stays attached to the group; other text is ordinary
        // literal text. With "/" as the prefix, "/:id?" makes the slash optional together with the
        // group, but in "a:id?" the "a" stays mandatory.
        if (!prefix.empty() &&
            !(m_options.prefix && prefix.size() == 1 && prefix[0] == *m_options.prefix)) {
          m_pending += prefix;
          prefix.clear();
        }
        maybe_add_part_from_pending();
        const token* modifier = try_consume_modifier();
        add_part(prefix, name_token, regexp_or_wildcard, U"", modifier);
        continue;
      }
      const token* fixed = char_token;
      if (!fixed) fixed = try_consume(token_type::escaped_character);
      if (fixed) {
        m_pending += fixed->value;
        continue;
      }
      if (try_consume(token_type::open)) {
        // Braces hold optional text, an optional group, then more text. When there is no group,
        // this first call takes all the text and the suffix is empty.
        std::u32string prefix = consume_text();
        const token* name = try_consume(token_type::name);
        const token* re = try_consume_regexp_or_wildcard(name);
        std::u32string suffix = consume_text();
        consume_required(token_type::close);
        const token* modifier = try_consume_modifier();
        add_part(prefix, name, re, suffix, modifier);
        continue;
      }
      // Nothing else fits here, so this is either the end or a syntax error. A stray "}" or a "+"
      // with nothing to modify fails the check for the end token and throws.
      maybe_add_part_from_pending();
      consume_required(token_type::end);
    }
    return std::move(m_parts);
  }

 private:
  const token* try_consume(token_type type) {
    if (m_index >= m_tokens.size()) return nullptr;
    const token& t = m_tokens[m_index];
    if (t.type != type) return nullptr;
    ++m_index;
    return &t;
  }
  const token* try_consume_modifier() {
    if (const token* t = try_consume(token_type::other_modifier)) return t;
    return try_consume(token_type::asterisk);
  }
  const token* try_consume_regexp_or_wildcard(const token* name) {
    const token* t = try_consume(token_type::regexp);
    if (!name && !t) t = try_consume(token_type::asterisk);
    return t;
  }
  void consume_required(token_type type) {
    if (!try_consume(type)) throw pattern_error("invalid pattern syntax: unexpected token");
  }
  std::u32string consume_text() {
    std::u32string out;
    for (;;) {
      const token* t = try_consume(token_type::character);
      if (!t) t = try_consume(token_type::escaped_character);
      if (!t) break;
      out += t->value;
    }
    return out;
  }
  void maybe_add_part_from_pending() {
    if (m_pending.empty()) return;
    // Encoding happens on the joined text, not per token, because the callback may depend on
    // neighbouring characters. The callback can reject text by throwing, which ends the parse.
    std::string encoded = m_encode(to_utf8(m_pending));
    m_pending.clear();
    m_parts.push_back(
        part{part_type::fixed_text, std::move(encoded), part_modifier::none, {}, {}, {}});
  }
  void add_part(const std::u32string& prefix, const token* name_token, const token* re_token,
                const std::u32string& suffix, const token* modifier_token) {
    part_modifier modifier = part_modifier::none;
    if (modifier_token) {
      if (modifier_token->value == U"?")
        modifier = part_modifier::optional;
      else if (modifier_token->value == U"*")
        modifier = part_modifier::zero_or_more;
      else
        modifier = part_modifier::one_or_more;
    }
    // Braces without a group or modifier, such as "{ab}", are plain text. They join the pending
    // run, so "x{ab}y" becomes one fixed part.
    if (!name_token && !re_token && modifier == part_modifier::none) {
      m_pending += prefix;
      return;
    }
    // Earlier literal text has to be flushed before the new part is pushed, or the parts would be
    // out of order.
    maybe_add_part_from_pending();
    if (!name_token && !re_token) {
      // An empty group with a modifier, such as "{}?", matches nothing and adds no part.
      if (prefix.empty()) return;
      m_parts.push_back(
          part{part_type::fixed_text, m_encode(to_utf8(prefix)), modifier, {}, {}, {}});
      return;
    }
    std::string regexp_value;
    if (!re_token)
      regexp_value = m_segment_wildcard;
    else if (re_token->type == token_type::asterisk)
      regexp_value = full_wildcard_regexp;
    else
      regexp_value = to_utf8(re_token->value);
    part_type type = part_type::regexp;
    // Regexps typed out by hand are normalized: "(.*)" becomes the same part type as "*", and the
    // exact segment wildcard text becomes a segment wildcard. The value is cleared because the
    // generators recreate it from the type.
    if (regexp_value == m_segment_wildcard) {
      type = part_type::segment_wildcard;
      regexp_value.clear();
    } else if (regexp_value == full_wildcard_regexp) {
      type = part_type::full_wildcard;
      regexp_value.clear();
    }
    std::string name;
    if (name_token) {
      name = to_utf8(name_token->value);
    } else {
      // Unnamed groups are numbered from 0 in order of appearance. The counter does not advance
      // for named groups, so ":a(b)(c)" names its groups "a", "0" and "1". A written name cannot
      // start with a digit, so the two kinds do not collide.
      name = std::to_string(m_next_numeric_name++);
    }
    // Fixed parts have an empty name and are skipped. A repeated group name is an error, as
    // results are looked up by name.
    for (const part& p : m_parts) {
      if (p.type != part_type::fixed_text && p.name == name)
        throw pattern_error("duplicate group name '" + name + "'");
    }
    m_parts.push_back(part{type, std::move(regexp_value), modifier, std::move(name),
                           m_encode(to_utf8(prefix)), m_encode(to_utf8(suffix))});
  }

  std::vector<token> m_tokens;
  const pattern_options& m_options;
  const encoding_callback& m_encode;
  std::string m_segment_wildcard;
  std::vector<part> m_parts;
  std::u32string m_pending;
  std::size_t m_index = 0;
  int m_next_numeric_name = 0;
};

std::string_view modifier_string(part_modifier m) {
  switch (m) {
    case part_modifier::zero_or_more:
      return "*";
    case part_modifier::optional:
      return "?";
    case part_modifier::one_or_more:
      return "+";
    case part_modifier::none:
      break;
  }
  return "";
}

char32_t first_code_point(std::string_view s) {
  // A code point takes at most four bytes in UTF-8. The cut may split a later character, but only
  // the first one is used. Empty text yields 0, which is not a valid name character.
  const std::u32string cps = to_code_points(s.substr(0, std::min<std::size_t>(s.size(), 4)));
  return cps.empty() ? 0 : cps[0];
}

char32_t last_code_point(std::string_view s) {
  // Fixed text is encoded ASCII in practice; decode the tail anyway.
  const std::size_t from = s.size() > 4 ? s.size() - 4 : 0;
  // The four-byte tail may begin in the middle of a character, which decodes to U+FFFD at the
  // front. Only the last code point is read, so that does not matter.
  const std::u32string cps = to_code_points(s.substr(from));
  return cps.empty() ? 0 : cps.back();
}

}  // namespace

std::vector<part> parse_pattern_string(std::u32string_view input, const pattern_options& options,
                                       const encoding_callback& encode) {
  return pattern_parser(input, options, encode).run();
}

// Counts the captures a regexp contributes by itself, so that later groups keep the right index.
// Escaped characters are skipped and parentheses inside a character class are literals:
// "\((?<y>a)[(]" counts as 1.
int count_capturing_groups(std::string_view s) {
  int count = 0;
  int class_depth = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\\') {
      ++i;
      continue;
    }
    if (c == '[') {
      ++class_depth;
      continue;
    }
    if (c == ']' && class_depth > 0) {
      --class_depth;
      continue;
    }
    if (class_depth > 0 || c != '(') continue;
    if (i + 1 < s.size() && s[i + 1] == '?') {
      // Only "(?<name>" captures; "(?<=" and "(?<!" are lookbehinds.
      if (i + 3 < s.size() && s[i + 2] == '<' && s[i + 3] != '=' && s[i + 3] != '!') ++count;
      continue;
    }
    ++count;
  }
  return count;
}

// Emits an anchored regexp and, for each group, its name, capture index and unmatched flag in
// three parallel lists. Fixed parts use only non-capturing groups and therefore take no capture
// index.
generated_regexp generate_regexp(const std::vector<part>& parts, const pattern_options& options) {
  generated_regexp out;
  std::string& r = out.source;
  r = "^";
  int next_capture = 1;
  for (const part& p : parts) {
    if (p.type == part_type::fixed_text) {
      if (p.modifier == part_modifier::none) {
        r += escape_regexp_string(p.value);
      } else {
        r += "(?:" + escape_regexp_string(p.value) + ")";
        r += modifier_string(p.modifier);
      }
      continue;
    }
    out.names.push_back(p.name);
    out.capture_indices.push_back(next_capture);
    // Marks the "(x)?" shape, where the optional modifier sits directly on the capture with no
    // prefix or suffix around it.
    out.empty_means_unmatched.push_back(p.modifier == part_modifier::optional && p.prefix.empty() &&
                                        p.suffix.empty());
    std::string regexp_value = p.value;
    if (p.type == part_type::segment_wildcard)
      regexp_value = segment_wildcard_regexp(options);
    else if (p.type == part_type::full_wildcard)
      regexp_value = full_wildcard_regexp;
    // Wildcards contain no captures, so only custom regexps need counting. A custom regexp with
    // one inner named group moves the next index from 1 to 3, or to 4 when the repeated form with
    // a prefix or suffix writes it twice.
    const int inner = p.type == part_type::regexp ? count_capturing_groups(regexp_value) : 0;
    const bool repeated =
        p.modifier == part_modifier::zero_or_more || p.modifier == part_modifier::one_or_more;
    // The repeated form writes the part's regexp twice, so its inner groups appear twice.
    next_capture += 1 + inner * ((repeated && (!p.prefix.empty() || !p.suffix.empty())) ? 2 : 1);
    const std::string_view mod = modifier_string(p.modifier);
    if (p.prefix.empty() && p.suffix.empty()) {
      if (!repeated) {
        r += "(" + regexp_value + ")";
        r += mod;
      } else {
        // The repetition sits inside the capture. Written as "(x)+", the group would hold only the
        // last repetition instead of the whole matched run.
        r += "((?:" + regexp_value + ")";
        r += mod;
        r += ")";
      }
      continue;
    }
    const std::string prefix = escape_regexp_string(p.prefix);
    const std::string suffix = escape_regexp_string(p.suffix);
    if (!repeated) {
      r += "(?:" + prefix + "(" + regexp_value + ")" + suffix + ")";
      r += mod;
      continue;
    }
    // Suffix and prefix act as the separator between repetitions, and the capture excludes the
    // outermost ones. For "/:path+" on "/a/b" the group holds "a/b", without the leading slash.
    r += "(?:" + prefix + "((?:" + regexp_value + ")(?:" + suffix + prefix + "(?:" + regexp_value +
         "))*)" + suffix + ")";
    // The expression above already requires one occurrence. Zero or more is therefore the same
    // expression made optional, prefix and suffix included.
    if (p.modifier == part_modifier::zero_or_more) r += "?";
  }
  r += "$";
  return out;
}

// Writes a normalized pattern that should parse back to the same parts. Braces are added just
// where the neighbouring text would otherwise be read differently, which is why each part looks at
// the one before and after it.
std::string generate_pattern_string(const std::vector<part>& parts,
                                    const pattern_options& options) {
  std::string r;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const part& p = parts[i];
    const part* previous = i > 0 ? &parts[i - 1] : nullptr;
    const part* next = i + 1 < parts.size() ? &parts[i + 1] : nullptr;
    if (p.type == part_type::fixed_text) {
      if (p.modifier == part_modifier::none) {
        r += escape_pattern_string(p.value);
        continue;
      }
      r += "{" + escape_pattern_string(p.value) + "}";
      r += modifier_string(p.modifier);
      continue;
    }
    // Automatic names start with a digit and are not written out, since the parser assigns them
    // again by position.
    const bool custom_name = !p.name.empty() && !(p.name[0] >= '0' && p.name[0] <= '9');
    const bool prefix_is_option_prefix = options.prefix && p.prefix.size() == 1 &&
                                         static_cast<char32_t>(p.prefix[0]) == *options.prefix;
    // Without braces the parser attaches only the configured prefix character to a group. Any
    // other prefix, and any suffix, would be read as separate literal text.
    bool needs_grouping = !p.suffix.empty() || (!p.prefix.empty() && !prefix_is_option_prefix);
    // A bare name runs on into whatever follows. Name "a" before the text "b" must be written
    // "{:a}b", because ":ab" would be a single name.
    if (!needs_grouping && custom_name && p.type == part_type::segment_wildcard &&
        p.modifier == part_modifier::none && next && next->prefix.empty() && next->suffix.empty()) {
      if (next->type == part_type::fixed_text) {
        needs_grouping =
            !next->value.empty() && is_valid_name_code_point(first_code_point(next->value), false);
      } else {
        // A digit marks an unnamed group. Written directly after the name, as in ":a(x)", its
        // regexp would be taken as belonging to that name.
        needs_grouping = !next->name.empty() && next->name[0] >= '0' && next->name[0] <= '9';
      }
    }
    // Keeps a fixed "/" separate from the group after it. The parts "/" and ":id" are written
    // "/{:id}", because "/:id" would make the slash the group's prefix.
    if (!needs_grouping && p.prefix.empty() && previous &&
        previous->type == part_type::fixed_text && !previous->value.empty() && options.prefix &&
        last_code_point(previous->value) == *options.prefix) {
      needs_grouping = true;
    }
    if (needs_grouping) r += "{";
    r += escape_pattern_string(p.prefix);
    if (custom_name) r += ":" + p.name;
    if (p.type == part_type::regexp) {
      r += "(" + p.value + ")";
    } else if (p.type == part_type::segment_wildcard && !custom_name) {
      r += "(" + segment_wildcard_regexp(options) + ")";
    } else if (p.type == part_type::full_wildcard) {
      // A bare "*" is used only where it cannot be mistaken for a modifier. Directly after a group
      // with no modifier of its own it would repeat that group, so "(.*)" is written instead.
      if (!custom_name &&
          (!previous || previous->type == part_type::fixed_text ||
           previous->modifier != part_modifier::none || needs_grouping || !p.prefix.empty())) {
        r += "*";
      } else {
        r += "(";
        r += full_wildcard_regexp;
        r += ")";
      }
    }
    // The backslash ends the name before a suffix that could continue it: name "a" with suffix
    // "bc" becomes "{:a\bc}".
    if (p.type == part_type::segment_wildcard && custom_name && !p.suffix.empty() &&
        is_valid_name_code_point(first_code_point(p.suffix), false)) {
      r += "\\";
    }
    r += escape_pattern_string(p.suffix);
    if (needs_grouping) r += "}";
    r += modifier_string(p.modifier);
  }
  return r;
}

// ---------------------------------------------------------------------------------------------
// Constructor string parser

namespace {

enum class cs_state {
  init,
  protocol,
  authority,
  username,
  password,
  hostname,
  port,
  pathname,
  search,
  hash,
  done
};

class constructor_parser {
 public:
  constructor_parser(std::u32string_view input,
                     const std::function<bool(std::string_view)>& protocol_is_special)
      : m_input(input),
        m_tokens(tokenize(input, tokenize_policy::lenient)),
        m_protocol_is_special(protocol_is_special) {}

  constructor_string_result run() {
    while (m_token_index < m_tokens.size()) {
      // One step is the default. rewind() and change_state() place m_token_index themselves and
      // reset this to 0, so that the new state examines the token there and none is skipped.
      m_token_increment = 1;
      if (m_tokens[m_token_index].type == token_type::end) {
        // No protocol delimiter was found, so the string is relative. It is read again from the
        // start as a hash, a search or a pathname, depending on its first token.
        if (m_state == cs_state::init) {
          rewind();
          if (is_hash_prefix())
            change_state(cs_state::hash, 1);
          else if (is_search_prefix())
            change_state(cs_state::search, 1);
          else
            change_state(cs_state::pathname, 0);
          m_token_index += m_token_increment;
          continue;
        }
        if (m_state == cs_state::authority) {
          rewind_and_set_state(cs_state::hostname);
          m_token_index += m_token_increment;
          continue;
        }
        change_state(cs_state::done, 0);
        break;
      }
      if (is_group_open()) {
        ++m_group_depth;
        m_token_index += m_token_increment;
        continue;
      }
      // Delimiters inside braces do not split components, so the slash in "{/x}" is ignored. The
      // closing brace itself falls through to the switch.
      if (m_group_depth > 0) {
        if (is_group_close()) {
          --m_group_depth;
        } else {
          m_token_index += m_token_increment;
          continue;
        }
      }
      switch (m_state) {
        case cs_state::init:
          // The init state only looks ahead for a colon. Once one is found, the protocol state
          // rereads the same tokens from the start to record the component.
          if (is_protocol_suffix()) rewind_and_set_state(cs_state::protocol);
          break;
        case cs_state::protocol:
          if (is_protocol_suffix()) {
            // Has to run before change_state(), while m_component_start still marks the protocol
            // and the current token is its colon.
            compute_protocol_matches_special_scheme();
            cs_state next = cs_state::pathname;
            std::size_t skip = 1;
            if (next_is_authority_slashes()) {
              next = cs_state::authority;
              // Skips the colon and both slashes.
              skip = 3;
            } else if (m_protocol_special) {
              // A special scheme has an authority even without the slashes, so only the colon is
              // skipped.
              next = cs_state::authority;
            }
            change_state(next, skip);
          }
          break;
        case cs_state::authority:
          // Whether there are credentials is known only once an "@" turns up before the path,
          // search or hash. Either way the parser goes back and reads the authority again in the
          // right state.
          if (is_identity_terminator())
            rewind_and_set_state(cs_state::username);
          else if (is_pathname_start() || is_search_prefix() || is_hash_prefix())
            rewind_and_set_state(cs_state::hostname);
          break;
        case cs_state::username:
          if (is_password_prefix())
            change_state(cs_state::password, 1);
          else if (is_identity_terminator())
            change_state(cs_state::hostname, 1);
          break;
        case cs_state::password:
          if (is_identity_terminator()) change_state(cs_state::hostname, 1);
          break;
        case cs_state::hostname:
          // A colon inside square brackets belongs to an IPv6 address, so it starts a port only at
          // depth 0. In "[::1]:80" only the last colon does.
          if (is_ipv6_open())
            ++m_ipv6_depth;
          else if (is_ipv6_close())
            --m_ipv6_depth;
          else if (is_port_prefix() && m_ipv6_depth == 0)
            change_state(cs_state::port, 1);
          else if (is_pathname_start())
            change_state(cs_state::pathname, 0);
          else if (is_search_prefix())
            change_state(cs_state::search, 1);
          else if (is_hash_prefix())
            change_state(cs_state::hash, 1);
          break;
        case cs_state::port:
          if (is_pathname_start())
            change_state(cs_state::pathname, 0);
          else if (is_search_prefix())
            change_state(cs_state::search, 1);
          else if (is_hash_prefix())
            change_state(cs_state::hash, 1);
          break;
        case cs_state::pathname:
          if (is_search_prefix())
            change_state(cs_state::search, 1);
          else if (is_hash_prefix())
            change_state(cs_state::hash, 1);
          break;
        case cs_state::search:
          if (is_hash_prefix()) change_state(cs_state::hash, 1);
          break;
        case cs_state::hash:
        case cs_state::done:
          break;
      }
      m_token_index += m_token_increment;
    }
    // A hostname written without a port means the empty port, not an arbitrary one.
    if (m_result.hostname && !m_result.port) m_result.port = "";
    return std::move(m_result);
  }

 private:
  // Returns null for init, authority and done, which have no component. change_state() rules these
  // out before it dereferences the result.
  std::optional<std::string>* slot(cs_state s) {
    switch (s) {
      case cs_state::protocol:
        return &m_result.protocol;
      case cs_state::username:
        return &m_result.username;
      case cs_state::password:
        return &m_result.password;
      case cs_state::hostname:
        return &m_result.hostname;
      case cs_state::port:
        return &m_result.port;
      case cs_state::pathname:
        return &m_result.pathname;
      case cs_state::search:
        return &m_result.search;
      case cs_state::hash:
        return &m_result.hash;
      default:
        return nullptr;
    }
  }

  // Stores the component that ends at the current token, fills in the skipped ones, then starts
  // the new component after the skipped delimiter tokens. The store must come first, because it
  // relies on the old state, start and token index.
  void change_state(cs_state new_state, std::size_t skip) {
    using enum cs_state;
    if (m_state != init && m_state != authority && m_state != done)
      *slot(m_state) = make_component_string();
    if (m_state != init && new_state != done) {
      const auto in = [](cs_state s, std::initializer_list<cs_state> set) {
        return std::find(set.begin(), set.end(), s) != set.end();
      };
      // Jumping past a component fixes it as empty, while components after the last one written
      // stay absent. "data\:x" therefore gets hostname "".
      if (in(m_state, {protocol, authority, username, password}) &&
          in(new_state, {port, pathname, search, hash}) && !m_result.hostname)
        m_result.hostname = "";
      if (in(m_state, {protocol, authority, username, password, hostname, port}) &&
          in(new_state, {search, hash}) && !m_result.pathname)
        m_result.pathname = m_protocol_special ? "/" : "";
      if (in(m_state, {protocol, authority, username, password, hostname, port, pathname}) &&
          new_state == hash && !m_result.search)
        m_result.search = "";
    }
    m_state = new_state;
    m_token_index += skip;
    m_component_start = m_token_index;
    m_token_increment = 0;
  }

  void rewind() {
    m_token_index = m_component_start;
    m_token_increment = 0;
  }
  void rewind_and_set_state(cs_state s) {
    rewind();
    m_state = s;
  }
  // Lookahead past the last token yields the end token, whose empty value matches no delimiter.
  const token& safe_token(std::size_t index) const {
    if (index < m_tokens.size()) return m_tokens[index];
    return m_tokens.back();
  }
  bool is_non_special_pattern_char(std::size_t index, char32_t value) const {
    const token& t = safe_token(index);
    if (t.value.size() != 1 || t.value[0] != value) return false;
    return t.type == token_type::character || t.type == token_type::escaped_character ||
           t.type == token_type::invalid_character;
  }
  bool is_protocol_suffix() const { return is_non_special_pattern_char(m_token_index, U':'); }
  bool next_is_authority_slashes() const {
    return is_non_special_pattern_char(m_token_index + 1, U'/') &&
           is_non_special_pattern_char(m_token_index + 2, U'/');
  }
  bool is_identity_terminator() const { return is_non_special_pattern_char(m_token_index, U'@'); }
  bool is_password_prefix() const { return is_non_special_pattern_char(m_token_index, U':'); }
  bool is_port_prefix() const { return is_non_special_pattern_char(m_token_index, U':'); }
  bool is_pathname_start() const { return is_non_special_pattern_char(m_token_index, U'/'); }
  bool is_search_prefix() const {
    if (is_non_special_pattern_char(m_token_index, U'?')) return true;
    // A question mark that the tokenizer classed as a modifier is still ambiguous. After a name,
    // regexp, closing brace or asterisk it modifies that group, as in "/:id?"; anywhere else, as
    // in "/x?y", it starts the search.
    if (m_tokens[m_token_index].value != U"?") return false;
    if (m_token_index == 0) return true;
    const token& previous = safe_token(m_token_index - 1);
    return !(previous.type == token_type::name || previous.type == token_type::regexp ||
             previous.type == token_type::close || previous.type == token_type::asterisk);
  }
  bool is_hash_prefix() const { return is_non_special_pattern_char(m_token_index, U'#'); }
  bool is_group_open() const { return m_tokens[m_token_index].type == token_type::open; }
  bool is_group_close() const { return m_tokens[m_token_index].type == token_type::close; }
  bool is_ipv6_open() const { return is_non_special_pattern_char(m_token_index, U'['); }
  bool is_ipv6_close() const { return is_non_special_pattern_char(m_token_index, U']'); }

  // Cuts the original input, not the token values, so escapes, braces and parentheses reach the
  // component unchanged. The range stops before the current token, leaving the delimiter out.
  std::string make_component_string() const {
    const token& t = m_tokens[m_token_index];
    const std::size_t start = safe_token(m_component_start).index;
    const std::size_t end = t.index;
    if (end < start) return {};
    return to_utf8(m_input.substr(start, end - start));
  }

  void compute_protocol_matches_special_scheme() {
    m_protocol_special = m_protocol_is_special(make_component_string());
  }

  std::u32string_view m_input;
  std::vector<token> m_tokens;
  const std::function<bool(std::string_view)>& m_protocol_is_special;
  constructor_string_result m_result;
  // A token index, not an input offset; rewind() returns to it and make_component_string()
  // converts it.
  std::size_t m_component_start = 0;
  std::size_t m_token_index = 0;
  std::size_t m_token_increment = 1;
  int m_group_depth = 0;
  int m_ipv6_depth = 0;
  bool m_protocol_special = false;
  cs_state m_state = cs_state::init;
};

}  // namespace

constructor_string_result parse_constructor_string(
    std::u32string_view input, const std::function<bool(std::string_view)>& protocol_is_special) {
  return constructor_parser(input, protocol_is_special).run();
}

}  // namespace mirel::url_pattern_detail
