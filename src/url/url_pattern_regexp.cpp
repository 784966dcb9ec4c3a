// URL pattern internals: an ECMAScript ("v" flag) regexp parser that emits RE2 syntax.
#include "url/url_pattern_regexp.hpp"

#include <unicode/uset.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "url/url_pattern_parser.hpp"

namespace mirel::url_pattern_detail {

namespace {

// Turns an ECMAScript regexp source into equivalent RE2 syntax in a single left-to-right pass,
// throwing pattern_error on a syntax error or a feature RE2 cannot match. The source is decoded to
// code points, then a recursive-descent parser moves one shared cursor through it and returns RE2
// text piece by piece. Escapes and bracket classes are first computed as sets of code point
// ranges, because nested classes, intersection and subtraction have to be resolved before output.
// Capturing groups are emitted one for one and in order, so callers can find them by position.
constexpr char32_t max_code_point = 0x10FFFF;

// A set of code points as sorted, disjoint, non-adjacent closed ranges.
class char_set {
 public:
  char_set() = default;
  static char_set of(char32_t c) { return range(c, c); }
  // Requires lo <= hi; nothing here checks it, so class_operand rejects reversed ranges before
  // calling.
  static char_set range(char32_t lo, char32_t hi) {
    char_set s;
    s.m_ranges.emplace_back(lo, hi);
    return s;
  }

  void add(char32_t lo, char32_t hi) {
    m_ranges.emplace_back(lo, hi);
    normalize();
  }
  void add(const char_set& other) {
    m_ranges.insert(m_ranges.end(), other.m_ranges.begin(), other.m_ranges.end());
    normalize();
  }
  // Walks the gaps between ranges, so it depends on the order that normalize() keeps. For 0-9 it
  // yields 0 to 0x2F and 0x3A to 0x10FFFF. A range ending at 0x10FFFF pushes next past the
  // maximum, and no tail range is added.
  char_set complement() const {
    char_set out;
    char32_t next = 0;
    for (const auto& [lo, hi] : m_ranges) {
      if (lo > next) out.m_ranges.emplace_back(next, lo - 1);
      next = hi + 1;
    }
    if (next <= max_code_point) out.m_ranges.emplace_back(next, max_code_point);
    return out;
  }
  // De Morgan: A and B is the complement of (not A or not B), so only complement and unite need
  // range arithmetic. a-f with d-k gives d-f.
  char_set intersect(const char_set& other) const {
    return complement().unite(other.complement()).complement();
  }
  char_set subtract(const char_set& other) const { return intersect(other.complement()); }
  char_set unite(const char_set& other) const {
    char_set out = *this;
    out.add(other);
    return out;
  }
  bool empty() const { return m_ranges.empty(); }

  // RE2 class body; surrogates cannot occur in UTF-8 text, so they are left out.
  std::string body() const {
    std::string out;
    // The bounds are copied, so trimming them below leaves the set itself unchanged.
    for (auto [lo, hi] : m_ranges) {
      if (lo >= 0xD800 && hi <= 0xDFFF) continue;
      // A range that starts below the surrogates and ends above them is written as two items:
      // D000-FFFF becomes D000-D7FF and E000-FFFF. One that ends inside them is cut at D7FF.
      if (lo < 0xD800 && hi >= 0xD800) {
        if (hi > 0xDFFF) {
          out += item(lo, 0xD7FF);
          lo = 0xE000;
        } else {
          hi = 0xD7FF;
        }
      } else if (lo >= 0xD800 && lo <= 0xDFFF) {
        lo = 0xE000;
      }
      out += item(lo, hi);
    }
    return out;
  }

 private:
  static std::string hex(char32_t c) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    // do/while rather than while, so that code point 0 still produces a digit: \x{0}.
    do {
      out.insert(out.begin(), digits[c & 0xF]);
      c >>= 4;
    } while (c);
    return "\\x{" + out + "}";
  }
  static std::string item(char32_t lo, char32_t hi) {
    if (lo == hi) return hex(lo);
    return hex(lo) + "-" + hex(hi);
  }
  // Restores the class invariant after ranges were appended in arbitrary order. Sorting by lower
  // bound means each range needs comparing only with the last merged one.
  void normalize() {
    std::sort(m_ranges.begin(), m_ranges.end());
    std::vector<std::pair<char32_t, char32_t>> merged;
    for (const auto& r : m_ranges) {
      // The + 1 also joins ranges that merely touch: a-c and d-f become a-f. Taking the larger
      // upper bound matters when one range lies inside another, as with a-z followed by c-d.
      if (!merged.empty() && r.first <= merged.back().second + 1) {
        merged.back().second = std::max(merged.back().second, r.second);
      } else {
        merged.push_back(r);
      }
    }
    m_ranges = std::move(merged);
  }

  std::vector<std::pair<char32_t, char32_t>> m_ranges;
};

// A negated class covering the full code point range, used where an atom is needed that can match
// no text.
constexpr std::string_view never_matches = "[^\\x{0}-\\x{10FFFF}]";

// An empty body cannot be put in brackets, since "[]" is not an empty class in RE2. It arises from
// an empty set and also from one holding only surrogates, which body() drops; negated, such a set
// matches any code point.
std::string emit_set(const char_set& set, bool negate) {
  const std::string body = set.body();
  if (body.empty()) return negate ? "[\\x{0}-\\x{10FFFF}]" : std::string(never_matches);
  return (negate ? "[^" : "[") + body + "]";
}

char_set digit_set() { return char_set::range(U'0', U'9'); }
char_set word_set() {
  char_set s = char_set::range(U'0', U'9');
  s.add(U'A', U'Z');
  s.add(U'a', U'z');
  s.add(U'_', U'_');
  return s;
}
// ECMAScript WhiteSpace and LineTerminator.
char_set space_set() {
  char_set s = char_set::range(0x09, 0x0D);
  for (char32_t c :
       {char32_t{0x20}, char32_t{0xA0}, char32_t{0x1680}, char32_t{0x2028}, char32_t{0x2029},
        char32_t{0x202F}, char32_t{0x205F}, char32_t{0x3000}, char32_t{0xFEFF}})
    s.add(c, c);
  s.add(0x2000, 0x200A);
  return s;
}

bool is_syntax_character(char32_t c) {
  return std::u32string_view(U"^$\\.*+?()[]{}|").find(c) != std::u32string_view::npos;
}
bool is_hex(char32_t c) {
  return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F');
}
int hex_value(char32_t c) {
  if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
  if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a' + 10);
  return static_cast<int>(c - U'A' + 10);
}
bool is_ascii_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }

// Recursive descent over m_src: disjunction, alternative, term and group call each other, and
// m_pos is the only cursor. A parsing method expects m_pos at the start of its construct and
// leaves it just past the end. An instance serves one run(), because m_pos and m_names are never
// reset. Errors leave by exception, so no partial output is returned.
class translator {
 public:
  explicit translator(std::u32string_view source) : m_src(source) {}

  std::string run(bool ignore_case) {
    std::string body = disjunction();
    // disjunction() stops at a ')' it did not open. Inside a group, group() consumes it; at the
    // top level, as in "a)b", it is left over and ends up here.
    if (m_pos != m_src.size()) fail("unbalanced parenthesis");
    // A leading (?i) applies to the whole of the enclosing group in RE2, so it covers later
    // alternatives too: (?i)a|b folds both.
    return (ignore_case ? "(?i)" : "") + body;
  }

 private:
  [[noreturn]] static void fail(const std::string& why) {
    throw pattern_error("invalid regular expression: " + why);
  }
  [[noreturn]] static void unsupported(const std::string& what) {
    throw pattern_error("regular expression uses " + what +
                        ", which the linear-time matcher does not support");
  }

  bool at_end() const { return m_pos >= m_src.size(); }
  char32_t peek(std::size_t ahead = 0) const {
    // The sentinel lies above the last code point, so it equals no character and falls in no digit
    // or letter range. Callers can therefore look ahead without a bounds check.
    return m_pos + ahead < m_src.size() ? m_src[m_pos + ahead] : char32_t{0xFFFFFFFF};
  }
  bool eat(char32_t c) {
    if (peek() != c) return false;
    ++m_pos;
    return true;
  }

  std::string disjunction() {
    std::string out = alternative();
    while (eat(U'|')) {
      out += "|";
      out += alternative();
    }
    return out;
  }

  std::string alternative() {
    std::string out;
    while (!at_end() && peek() != U'|' && peek() != U')') out += term();
    return out;
  }

  std::string term() {
    const char32_t c = peek();
    if (c == U'^' || c == U'$') {
      ++m_pos;
      reject_quantifier();
      // RE2's \A and \z are tied to the ends of the text whatever the multi-line setting, which is
      // what ^ and $ mean without the "m" flag.
      return c == U'^' ? "\\A" : "\\z";
    }
    // Has to come before the general escape branch: outside a class, \b and \B are assertions,
    // which take no quantifier and are not accepted by character_escape.
    if (c == U'\\' && (peek(1) == U'b' || peek(1) == U'B')) {
      m_pos += 2;
      reject_quantifier();
      return m_src[m_pos - 1] == U'b' ? "\\b" : "\\B";
    }
    std::string atom_text;
    if (c == U'(') {
      atom_text = group();
    } else if (c == U'.') {
      ++m_pos;
      // The four ECMAScript line terminators are spelled out because RE2's own dot excludes only
      // \n.
      atom_text = "[^\\n\\r\\x{2028}\\x{2029}]";
    } else if (c == U'[') {
      ++m_pos;
      atom_text = top_class();
    } else if (c == U'\\') {
      ++m_pos;
      atom_text = atom_escape();
    } else if (c == U'*' || c == U'+' || c == U'?' || c == U'{') {
      fail("nothing to repeat");
    } else if (c == U'}' || c == U']') {
      fail("lone quantifier bracket");
    } else {
      ++m_pos;
      atom_text = literal(c);
    }
    return atom_text + quantifier();
  }

  // Assertions cannot be repeated here, so "^*" is an error. Both outcomes for '{' throw;
  // looks_like_braces only selects the message.
  void reject_quantifier() {
    const char32_t c = peek();
    if (c == U'*' || c == U'+' || c == U'?' || (c == U'{' && looks_like_braces()))
      fail("nothing to repeat");
    if (c == U'{') fail("lone quantifier bracket");
  }

  bool looks_like_braces() const {
    std::size_t i = m_pos + 1;
    bool digits = false;
    while (i < m_src.size() && m_src[i] >= U'0' && m_src[i] <= U'9') ++i, digits = true;
    return digits;
  }

  // Clamping at each digit keeps long counts from wrapping: 4294967296 would otherwise become 0
  // and pass the limit check in quantifier(). Before clamping, n stays below 2^36, well within 64
  // bits.
  static std::uint32_t saturating_number(std::u32string_view digits) {
    std::uint64_t n = 0;
    for (char32_t d : digits) {
      n = n * 10 + (d - U'0');
      if (n > 0xFFFFFFFFull) n = 0xFFFFFFFFull;
    }
    return static_cast<std::uint32_t>(n);
  }

  // Returns an empty string when no quantifier follows. Otherwise it returns the RE2 form with an
  // optional lazy '?', so "{2,}?" comes back as written.
  std::string quantifier() {
    std::string out;
    const char32_t c = peek();
    if (c == U'*' || c == U'+' || c == U'?') {
      ++m_pos;
      out.push_back(static_cast<char>(c));
    } else if (c == U'{') {
      ++m_pos;
      const std::size_t a = m_pos;
      while (peek() >= U'0' && peek() <= U'9') ++m_pos;
      if (m_pos == a) fail("incomplete quantifier");
      const std::uint32_t lo = saturating_number(m_src.substr(a, m_pos - a));
      // An empty hi means no upper bound. It starts equal to lo for the "{n}" form and is replaced
      // once a comma is seen.
      std::optional<std::uint32_t> hi = lo;
      if (eat(U',')) {
        const std::size_t b = m_pos;
        while (peek() >= U'0' && peek() <= U'9') ++m_pos;
        hi = m_pos == b
                 ? std::nullopt
                 : std::optional<std::uint32_t>(saturating_number(m_src.substr(b, m_pos - b)));
        if (!eat(U'}')) fail("incomplete quantifier");
        if (hi && *hi < lo) fail("numbers out of order in quantifier");
        // RE2 refuses repetition counts above 1000, so the limit is reported here with a clear
        // reason.
        if (lo > 1000 || (hi && *hi > 1000)) unsupported("a repetition count above 1000");
        out = "{" + std::to_string(lo) + "," + (hi ? std::to_string(*hi) : "") + "}";
      } else {
        if (!eat(U'}')) fail("incomplete quantifier");
        if (lo > 1000) unsupported("a repetition count above 1000");
        out = "{" + std::to_string(lo) + "}";
      }
    } else {
      return out;
    }
    if (eat(U'?')) out += "?";
    const char32_t n = peek();
    if (n == U'*' || n == U'+' || n == U'?' || n == U'{') fail("nothing to repeat");
    return out;
  }

  std::string group() {
    ++m_pos;  // '('
    std::string open = "(";
    if (eat(U'?')) {
      if (peek() == U'=' || peek() == U'!') unsupported("lookahead");
      // Must be tested before the '<' of a named group is consumed, since "(?<=" and "(?<!" begin
      // the same way.
      if (peek() == U'<' && (peek(1) == U'=' || peek(1) == U'!')) unsupported("lookbehind");
      if (eat(U':')) {
        open = "(?:";
      } else if (eat(U'<')) {
        group_name();
        // Names only matter to exec's caller, which counts groups by position.
        open = "(";
      } else {
        fail("invalid group");
      }
    }
    // Recurses for the contents. The nested call stops at ')' or at the end of the source, and the
    // next line tells the two apart.
    std::string inner = disjunction();
    if (!eat(U')')) fail("unterminated group");
    return open + inner + ")";
  }

  // Entered just after "(?<". The name is checked and recorded for uniqueness but not returned,
  // since the group is emitted as a plain "(".
  void group_name() {
    const std::size_t start = m_pos;
    bool first = true;
    while (!at_end() && peek() != U'>') {
      char32_t c = peek();
      if (c == U'\\') fail("escapes in group names are not supported");
      if (!is_valid_name_code_point(c, first)) fail("invalid group name");
      first = false;
      ++m_pos;
    }
    if (first || !eat(U'>')) fail("invalid group name");
    // m_pos is already past '>', hence the - 1. For "(?<ab>" start is 3 and m_pos is 6, giving
    // length 2.
    std::u32string name(m_src.substr(start, m_pos - 1 - start));
    if (!m_names.insert(name).second) fail("duplicate group name");
  }

  // Letters and digits are copied and other characters become \x{..}, so nothing in the source can
  // act as an RE2 operator. A lone surrogate needs its own case: body() would return an empty
  // string, and a following quantifier would then attach to the previous atom.
  static std::string literal(char32_t c) {
    if ((c >= U'0' && c <= U'9') || is_ascii_letter(c)) return std::string(1, static_cast<char>(c));
    if (c >= 0xD800 && c <= 0xDFFF) return std::string(never_matches);
    return char_set::of(c).body();
  }

  // After '\' outside a class.
  std::string atom_escape() {
    const char32_t c = peek();
    if (c == U'd' || c == U'D' || c == U'w' || c == U'W' || c == U's' || c == U'S' || c == U'p' ||
        c == U'P') {
      auto [set, negate] = class_escape();
      return emit_set(set, negate);
    }
    if (c >= U'1' && c <= U'9') unsupported("a backreference");
    if (c == U'k') unsupported("a backreference");
    const char32_t value = character_escape(false);
    return literal(value);
  }

  // \d \D \w \W \s \S \p{..} \P{..}; m_pos at the letter.
  std::pair<char_set, bool> class_escape() {
    const char32_t c = m_src[m_pos++];
    switch (c) {
      case U'd':
        return {digit_set(), false};
      case U'D':
        return {digit_set(), true};
      case U'w':
        return {word_set(), false};
      case U'W':
        return {word_set(), true};
      case U's':
        return {space_set(), false};
      case U'S':
        return {space_set(), true};
      default:
        return {property(), c == U'P'};
    }
  }

  char_set property() {
    if (!eat(U'{')) fail("invalid property name");
    const std::size_t start = m_pos;
    while (!at_end() && peek() != U'}') {
      const char32_t c = peek();
      if (!(is_ascii_letter(c) || (c >= U'0' && c <= U'9') || c == U'_' || c == U'='))
        fail("invalid property name");
      ++m_pos;
    }
    if (!eat(U'}')) fail("invalid property name");
    // Excludes the '}' just consumed. The loop above admitted only ASCII, which makes the
    // char-to-UTF-16 widening below valid.
    const std::string text = to_utf8(m_src.substr(start, m_pos - 1 - start));
    if (text.empty()) fail("invalid property name");
    std::string name = text, value;
    // "Script=Greek" splits into name "Script" and value "Greek". Only the general category and
    // script properties may take a value; a bare name such as "Lu" is passed to ICU with an empty
    // value.
    if (const auto eq = text.find('='); eq != std::string::npos) {
      name = text.substr(0, eq);
      value = text.substr(eq + 1);
      if (name.empty() || value.empty()) fail("invalid property name");
      if (name != "General_Category" && name != "gc" && name != "Script" && name != "sc" &&
          name != "Script_Extensions" && name != "scx")
        fail("invalid property name");
    }
    const auto utf16 = [](const std::string& s) {
      std::u16string out(s.begin(), s.end());  // ASCII only, checked above
      return out;
    };
    const std::u16string n16 = utf16(name), v16 = utf16(value);
    // Owned by a unique_ptr so that the set is closed even when fail() throws below.
    std::unique_ptr<USet, decltype(&uset_close)> set(uset_openEmpty(), &uset_close);
    UErrorCode status = U_ZERO_ERROR;
    uset_applyPropertyAlias(
        set.get(), reinterpret_cast<const UChar*>(n16.c_str()), static_cast<int32_t>(n16.size()),
        reinterpret_cast<const UChar*>(v16.c_str()), static_cast<int32_t>(v16.size()), &status);
    if (U_FAILURE(status)) fail("unknown property '" + text + "'");
    char_set out;
    const int32_t count = uset_getItemCount(set.get());
    for (int32_t i = 0; i < count; ++i) {
      UChar32 lo = 0, hi = 0;
      status = U_ZERO_ERROR;
      const int32_t len = uset_getItem(set.get(), i, &lo, &hi, nullptr, 0, &status);
      // uset_getItem returns 0 for a code point range and a length for a multi-character string.
      // Strings are skipped, as char_set holds single code points only.
      if (len == 0) out.add(static_cast<char32_t>(lo), static_cast<char32_t>(hi));
    }
    return out;
  }

  // A CharacterEscape after '\' (m_pos at the escape letter); returns the code point.
  char32_t character_escape(bool in_class) {
    const char32_t c = peek();
    if (at_end()) fail("\\ at end of pattern");
    ++m_pos;
    switch (c) {
      case U'f':
        return 0x0C;
      case U'n':
        return 0x0A;
      case U'r':
        return 0x0D;
      case U't':
        return 0x09;
      case U'v':
        return 0x0B;
      case U'c':
        // Control letters map to their low five bits: \cJ is 74 % 32 = 10, a line feed.
        if (is_ascii_letter(peek())) return m_src[m_pos++] % 32;
        fail("invalid unicode escape");
      case U'0':
        // "\0" is NUL only when no digit follows; "\01" would be a legacy octal escape, which
        // Unicode-mode patterns forbid.
        if (peek() >= U'0' && peek() <= U'9') fail("invalid decimal escape");
        return 0;
      case U'x':
        if (is_hex(peek()) && is_hex(peek(1))) {
          const char32_t v = static_cast<char32_t>(hex_value(peek()) * 16 + hex_value(peek(1)));
          m_pos += 2;
          return v;
        }
        fail("invalid escape");
      case U'u':
        return unicode_escape();
      default:
        break;
    }
    // Identity escapes are limited to syntax characters and '/'. Inside a class some further
    // punctuation is allowed, so "\-" is valid in "[\-]" but an error outside.
    if (is_syntax_character(c) || c == U'/') return c;
    if (in_class &&
        (c == U'-' || std::u32string_view(U"&!#%,:;<=>@`~").find(c) != std::u32string_view::npos))
      return c;
    fail("invalid escape");
  }

  char32_t unicode_escape() {
    if (eat(U'{')) {
      std::uint64_t v = 0;
      const std::size_t start = m_pos;
      while (is_hex(peek())) {
        v = v * 16 + static_cast<std::uint64_t>(hex_value(m_src[m_pos++]));
        // Checked per digit, so a long run of hex digits cannot overflow v, while leading zeros
        // remain acceptable.
        if (v > max_code_point) fail("invalid unicode escape");
      }
      if (m_pos == start || !eat(U'}')) fail("invalid unicode escape");
      return static_cast<char32_t>(v);
    }
    // Reads exactly four hex digits at an absolute offset without moving m_pos, so the trail half
    // can be tried and abandoned.
    const auto four = [this](std::size_t at) -> std::optional<char32_t> {
      if (at + 4 > m_src.size()) return std::nullopt;
      char32_t v = 0;
      for (std::size_t i = 0; i < 4; ++i) {
        if (!is_hex(m_src[at + i])) return std::nullopt;
        v = v * 16 + static_cast<char32_t>(hex_value(m_src[at + i]));
      }
      return v;
    };
    const auto lead = four(m_pos);
    if (!lead) fail("invalid unicode escape");
    m_pos += 4;
    if (*lead >= 0xD800 && *lead <= 0xDBFF && peek() == U'\\' && peek(1) == U'u') {
      if (const auto trail = four(m_pos + 2); trail && *trail >= 0xDC00 && *trail <= 0xDFFF) {
        m_pos += 6;
        return 0x10000 + ((*lead - 0xD800) << 10) + (*trail - 0xDC00);
      }
    }
    return *lead;
  }

  // ---- classes ("v" flag syntax) ----

  std::string top_class() {
    const bool negate = eat(U'^');
    const char_set set = class_contents();
    return emit_set(set, negate);
  }

  // After '[' and an optional '^'; consumes the closing ']'.
  char_set class_contents() {
    // "[]" yields the empty set, which top_class emits as a class that never matches; "[^]"
    // becomes one matching any code point.
    if (eat(U']')) return {};
    // The first operand is read before the kind of class is known; the operator after it selects
    // intersection, subtraction or union. Kinds cannot be mixed at one level: "[ab&&c]" is already
    // a union when it meets "&&" and fails, while a nested class may use a different kind.
    char_set acc = class_operand(true);
    if (peek() == U'&' && peek(1) == U'&') {
      while (peek() == U'&' && peek(1) == U'&') {
        m_pos += 2;
        if (peek() == U'&') fail("invalid set operation");
        acc = acc.intersect(class_operand(false));
      }
    } else if (peek() == U'-' && peek(1) == U'-') {
      while (peek() == U'-' && peek(1) == U'-') {
        m_pos += 2;
        // Applied left to right, so "[\w--\d--_]" removes the digits first and then the
        // underscore, leaving the ASCII letters.
        acc = acc.subtract(class_operand(false));
      }
    } else {
      while (!at_end() && peek() != U']') {
        if ((peek() == U'&' && peek(1) == U'&') || (peek() == U'-' && peek(1) == U'-'))
          fail("invalid set operation in class");
        acc.add(class_operand(true));
      }
    }
    // Also catches leftovers after an operator chain: in "[a&&bc]" the loop ends at 'c', which is
    // not ']'.
    if (!eat(U']')) fail("unterminated character class");
    return acc;
  }

  char_set class_operand(bool allow_range) {
    if (at_end()) fail("unterminated character class");
    if (eat(U'[')) {
      const bool negate = eat(U'^');
      char_set inner = class_contents();
      // A nested negation is resolved to a concrete set here, because the enclosing class may
      // still combine it with other operands.
      return negate ? inner.complement() : inner;
    }
    if (peek() == U'\\') {
      const char32_t n = peek(1);
      if (n == U'd' || n == U'D' || n == U'w' || n == U'W' || n == U's' || n == U'S' || n == U'p' ||
          n == U'P') {
        ++m_pos;
        auto [set, negate] = class_escape();
        return negate ? set.complement() : set;
      }
      if (n == U'q') unsupported("a class string disjunction (\\q)");
    }
    const char32_t lo = class_set_character();
    // A '-' followed by another '-' is left for class_contents to read as subtraction. Both range
    // ends must be single characters, so "[a-\d]" fails in character_escape.
    if (allow_range && peek() == U'-' && peek(1) != U'-') {
      ++m_pos;
      const char32_t hi = class_set_character();
      if (hi < lo) fail("range out of order in character class");
      return char_set::range(lo, hi);
    }
    return char_set::of(lo);
  }

  char32_t class_set_character() {
    if (at_end()) fail("unterminated character class");
    const char32_t c = peek();
    if (c == U'\\') {
      ++m_pos;
      // Inside a class \b means backspace, not the word boundary that term() handles.
      if (eat(U'b')) return 0x08;
      return character_escape(true);
    }
    if (std::u32string_view(U"()[]{}/-|").find(c) != std::u32string_view::npos)
      fail("unescaped syntax character in class");
    // The "v" syntax reserves doubled punctuators, so "[!!]" is rejected while "[!]" is an
    // ordinary character.
    if (peek(1) == c &&
        std::u32string_view(U"&!#$%*+,.:;<=>?@^`~").find(c) != std::u32string_view::npos)
      fail("reserved double punctuator in class");
    ++m_pos;
    return c;
  }

  // A view, so the decoded source must outlive the translator.
  std::u32string_view m_src;
  std::size_t m_pos = 0;
  std::set<std::u32string> m_names;
};

}  // namespace

std::string translate_regexp(std::string_view source, bool ignore_case) {
  // Kept in a named local because the translator only views it; decoding first also lets m_pos
  // count code points rather than bytes.
  const std::u32string cps = to_code_points(source);
  return translator(cps).run(ignore_case);
}

}  // namespace mirel::url_pattern_detail
