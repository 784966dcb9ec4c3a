// Host parsing: domains (ASCII fast path, else ICU's UTS #46), IPv4, IPv6 and opaque hosts.
#include <unicode/uchar.h>
#include <unicode/uidna.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "url/url.hpp"
#include "url/url_detail.hpp"

namespace mirel::url_detail {
namespace {

// ---- IPv6 ------------------------------------------------------------------------------------

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view in) {
  std::array<std::uint16_t, 8> address{};
  int piece_index = 0;
  int compress = -1;
  std::size_t p = 0;
  const std::size_t n = in.size();
  auto at = [&](std::size_t i) -> int { return i < n ? static_cast<unsigned char>(in[i]) : -1; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    ++piece_index;
    compress = piece_index;
  }
  while (at(p) != -1) {
    if (piece_index == 8) return std::nullopt;
    if (at(p) == ':') {
      if (compress != -1) return std::nullopt;
      ++p;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && at(p) != -1 && has_class(in[p], hex_digit)) {
      value = value * 16 + static_cast<unsigned>(hex_value(in[p]));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      p -= static_cast<std::size_t>(length);
      if (piece_index > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (at(p) == -1 || !is_ascii_digit(in[p])) return std::nullopt;
        while (at(p) != -1 && is_ascii_digit(in[p])) {
          const int number = in[p] - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        address[piece_index] =
            static_cast<std::uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (at(p) == ':') {
      ++p;
      if (at(p) == -1) return std::nullopt;
    } else if (at(p) != -1) {
      return std::nullopt;
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  if (compress != -1) {
    int swaps = piece_index - compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return std::nullopt;
  }
  return address;
}

void serialize_ipv6(const std::array<std::uint16_t, 8>& a, std::string& out) {
  // The first longest run of two or more zero pieces becomes "::".
  int compress = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (a[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && a[j] == 0) ++j;
    if (j - i > best_len) {
      best_len = j - i;
      compress = i;
    }
    i = j;
  }
  static constexpr char hex[] = "0123456789abcdef";
  out += '[';
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && a[i] == 0) continue;
    ignore0 = false;
    if (compress == i) {
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    char buf[4];
    int len = 0;
    std::uint16_t v = a[i];
    do {
      buf[len++] = hex[v & 15];
      v = static_cast<std::uint16_t>(v >> 4);
    } while (v != 0);
    while (len > 0) out += buf[--len];
    if (i != 7) out += ':';
  }
  out += ']';
}

// ---- IPv4 ------------------------------------------------------------------------------------

// Values above 2^32 are kept saturated: they only ever lead to failure, and saturating keeps a
// long run of digits from overflowing.
constexpr std::uint64_t ipv4_saturated = std::uint64_t{1} << 40;

std::optional<std::uint64_t> parse_ipv4_number(std::string_view in) {
  if (in.empty()) return std::nullopt;
  unsigned radix = 10;
  if (in.size() >= 2 && in[0] == '0' && (in[1] | 0x20) == 'x') {
    in.remove_prefix(2);
    radix = 16;
  } else if (in.size() >= 2 && in[0] == '0') {
    in.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (const char c : in) {
    unsigned d;
    if (radix == 16) {
      if (!has_class(c, hex_digit)) return std::nullopt;
      d = static_cast<unsigned>(hex_value(c));
    } else {
      if (!is_ascii_digit(c)) return std::nullopt;
      d = static_cast<unsigned>(c - '0');
      if (d >= radix) return std::nullopt;
    }
    value = value * radix + d;
    if (value > ipv4_saturated) value = ipv4_saturated;
  }
  return value;
}

bool ends_in_a_number(std::string_view in) {
  if (!in.empty() && in.back() == '.') {
    in.remove_suffix(1);
    if (in.empty()) return false;  // a single empty part
  }
  const std::size_t dot = in.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? in : in.substr(dot + 1);
  if (last.empty()) return false;
  bool all_digits = true;
  for (const char c : last) all_digits = all_digits && is_ascii_digit(c);
  if (all_digits) return true;
  return parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view in) {
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  if (!in.empty() && in.back() == '.') in.remove_suffix(1);  // one trailing dot is tolerated
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = in.find('.', start);
    const std::string_view part =
        in.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (count == 4) return std::nullopt;
    const auto n = parse_ipv4_number(part);
    if (!n) return std::nullopt;
    numbers[count++] = *n;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - count));
  if (numbers[count - 1] >= limit) return std::nullopt;
  std::uint64_t ipv4 = numbers[count - 1];
  for (std::size_t i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(ipv4);
}

void serialize_ipv4(std::uint32_t v, std::string& out) {
  for (int i = 3; i >= 0; --i) {
    out += std::to_string((v >> (8 * i)) & 0xff);
    if (i != 0) out += '.';
  }
}

// ---- domains ---------------------------------------------------------------------------------

// Errors ICU reports that the URL options turn off (CheckHyphens and VerifyDnsLength false).
constexpr uint32_t ignored_idna_errors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// CheckJoiners on, nontransitional, no STD3 rules, no DNS length check. ICU always checks
// hyphens; those errors are dropped.
constexpr uint32_t idna_options =
    UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE;

// ICU's whole-domain call rewrites its buffer label by label, which costs time quadratic in the
// number of labels. So a domain is mapped once as a whole (UTS #46 mapping and NFC, which also
// turns every label separator into "."), then each label goes through ICU on its own, and the
// bidi rule, which spans the whole domain, is applied here. The whole-domain processor stays as
// the reference the tests compare against. All three are immutable once opened; ICU documents
// them as safe to share between threads.
struct idna_processors {
  const UIDNA* per_label = nullptr;     // bidi check off: it is applied over the domain here
  const UIDNA* whole_domain = nullptr;  // CheckBidi on
  const UNormalizer2* mapping = nullptr;
};

const idna_processors& idna() {
  static const idna_processors processors = [] {
    idna_processors p;
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* label = uidna_openUTS46(idna_options, &status);
    if (U_SUCCESS(status)) p.per_label = label;
    status = U_ZERO_ERROR;
    UIDNA* whole = uidna_openUTS46(idna_options | UIDNA_CHECK_BIDI, &status);
    if (U_SUCCESS(status)) p.whole_domain = whole;
    status = U_ZERO_ERROR;
    // The same mapping data ICU's UTS #46 processor applies before it splits a name into labels.
    const UNormalizer2* mapping = unorm2_getInstance(nullptr, "uts46", UNORM2_COMPOSE, &status);
    if (U_SUCCESS(status)) p.mapping = mapping;
    return p;
  }();
  return processors;
}

// ICU 72 carries the Unicode 15.0 IDNA mapping table. Later Unicode versions changed entries that
// browsers follow; those are applied before ICU sees the name, each set only while the ICU in use
// predates it.
// - Unicode 15.1 (ICU 74): some default-ignorable format characters became ignored, and uppercase
//   letters whose lowercase arrived after Unicode 3.2 (once kept disallowed for IDNA2003's sake),
//   plus five CJK compatibility ideographs fixed by a normalization corrigendum, became mapped.
// - Unicode 16.0 (ICU 76): the Hangul fillers, the Khmer inherent vowels, the invisible
//   mathematical operators and the musical formatting controls became ignored.
// Delete this once the ICU in use has Unicode 16.0 data (ICU 76+).
namespace idna_table_updates {

constexpr bool has_unicode_15_1 = U_ICU_VERSION_MAJOR_NUM >= 74;
constexpr bool has_unicode_16_0 = U_ICU_VERSION_MAJOR_NUM >= 76;

constexpr char32_t ignored = 0;

constexpr bool ignored_since_16_0(char32_t cp) {
  return cp == 0x115F || cp == 0x1160 || cp == 0x17B4 || cp == 0x17B5 ||
         (cp >= 0x2061 && cp <= 0x2063) || cp == 0x3164 || cp == 0xFFA0 ||
         (cp >= 0x1D173 && cp <= 0x1D17A);
}

// The newest mapping of cp where it differs from the ICU table in use; cp itself otherwise.
constexpr char32_t newer_mapping(char32_t cp) {
  if (!has_unicode_16_0 && ignored_since_16_0(cp)) return ignored;
  if (has_unicode_15_1) return cp;
  if (cp == 0x180E || (cp >= 0x206A && cp <= 0x206F)) return ignored;
  if (cp >= 0x10A0 && cp <= 0x10C5) return cp + 0x1C60;  // Georgian Asomtavruli -> Nuskhuri
  switch (cp) {
    case 0x04C0:
      return 0x04CF;
    case 0x10C7:
      return 0x2D27;
    case 0x10CD:
      return 0x2D2D;
    case 0x1E9E:
      return 0x00DF;
    case 0x2132:
      return 0x214E;
    case 0x2183:
      return 0x2184;
    case 0x2F868:
      return 0x36FC;
    case 0x2F874:
      return 0x5F53;
    case 0x2F91F:
      return 0x243AB;
    case 0x2F95F:
      return 0x7AEE;
    case 0x2F9BF:
      return 0x45D7;
    default:
      return cp;
  }
}

void append_utf8(char32_t cp, std::string& out) {
  uint8_t bytes[U8_MAX_LENGTH];
  int32_t length = 0;
  U8_APPEND_UNSAFE(bytes, length, static_cast<UChar32>(cp));
  out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
}

// Returns domain with the newer mappings applied; storage holds the copy when one is needed.
// Ill-formed bytes are passed through untouched for ICU to reject.
std::string_view apply_newer_mappings(std::string_view domain, std::string& storage) {
  if (has_unicode_16_0) return domain;
  const auto* bytes = reinterpret_cast<const uint8_t*>(domain.data());
  const auto length = static_cast<int32_t>(domain.size());
  bool copying = false;
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    UChar32 cp = 0;
    U8_NEXT(bytes, i, length, cp);  // negative for an ill-formed sequence, which stays as it is
    const auto sequence =
        domain.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
    const char32_t mapped = cp < 0 ? 0 : newer_mapping(static_cast<char32_t>(cp));
    const bool changed = cp >= 0 && mapped != static_cast<char32_t>(cp);
    if (changed && !copying) {
      storage.assign(domain.substr(0, static_cast<std::size_t>(start)));
      copying = true;
    }
    if (!copying) continue;
    if (!changed)
      storage.append(sequence);
    else if (mapped != ignored)
      append_utf8(mapped, storage);
  }
  return copying ? std::string_view(storage) : domain;
}

}  // namespace idna_table_updates

// The bidi rule (RFC 5893 section 2) as ICU's UTS #46 processor applies it: a label is RTL when
// it holds an R, AL or AN character, and when any label of a domain is RTL, every label of that
// domain must satisfy all six conditions.
struct label_bidi {
  bool rtl = false;
  bool ok = true;
};

label_bidi bidi_of_label(std::u16string_view label) {
  constexpr auto mask = [](UCharDirection d) { return static_cast<uint32_t>(U_MASK(d)); };
  const uint32_t l = mask(U_LEFT_TO_RIGHT),
                 r_al = mask(U_RIGHT_TO_LEFT) | mask(U_RIGHT_TO_LEFT_ARABIC);
  const uint32_t en = mask(U_EUROPEAN_NUMBER), an = mask(U_ARABIC_NUMBER);
  const uint32_t nsm = mask(U_DIR_NON_SPACING_MARK);
  const uint32_t neutral = mask(U_EUROPEAN_NUMBER_SEPARATOR) | mask(U_COMMON_NUMBER_SEPARATOR) |
                           mask(U_EUROPEAN_NUMBER_TERMINATOR) | mask(U_OTHER_NEUTRAL) |
                           mask(U_BOUNDARY_NEUTRAL) | nsm;
  label_bidi result;
  const auto* s = label.data();
  const auto length = static_cast<int32_t>(label.size());
  int32_t i = 0;
  UChar32 c;
  U16_NEXT(s, i, length, c);
  const uint32_t first = mask(u_charDirection(c));
  // 1. The first character is L, R or AL.
  if ((first & ~(l | r_al)) != 0) result.ok = false;
  // The direction of the last character that is not NSM (the first one when all others are).
  uint32_t last = first;
  uint32_t others = 0;
  for (int32_t end = length; end > i;) {
    U16_PREV(s, i, end, c);
    const uint32_t d = mask(u_charDirection(c));
    others |= d;
    if (d != nsm) {
      last = d;
      for (int32_t k = i; k < end;) {
        U16_NEXT(s, k, end, c);
        others |= mask(u_charDirection(c));
      }
      break;
    }
  }
  // 3. An RTL label ends in R, AL, EN or AN; 6. an LTR label in L or EN (NSM may follow).
  if ((first & l) != 0 ? (last & ~(l | en)) != 0 : (last & ~(r_al | en | an)) != 0)
    result.ok = false;
  const uint32_t all = first | last | others;
  if ((first & l) != 0) {
    // 5. An LTR label holds only L, EN, ES, CS, ET, ON, BN and NSM.
    if ((all & ~(l | en | neutral)) != 0) result.ok = false;
  } else {
    // 2. An RTL label holds only R, AL, AN, EN, ES, CS, ET, ON, BN and NSM; 4. not both EN and AN.
    if ((all & ~(r_al | an | en | neutral)) != 0) result.ok = false;
    if ((all & (en | an)) == (en | an)) result.ok = false;
  }
  result.rtl = (all & (r_al | an)) != 0;
  return result;
}

// An ASCII label that is not an "xn--" label: ToASCII returns it unchanged once it is mapped.
bool is_plain_ascii_label(std::u16string_view label) {
  if (label.empty() || label.starts_with(u"xn--")) return false;
  for (const char16_t c : label) {
    if (c >= 0x80) return false;
  }
  return true;
}

// Runs one ICU UTF-16 call that writes into out, growing it once when ICU asks for more room.
template <class Call>
bool call_into(std::u16string& out, Call&& call) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t len = call(out.data(), static_cast<int32_t>(out.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(static_cast<std::size_t>(len));
      continue;
    }
    if (U_FAILURE(status)) return false;
    out.resize(static_cast<std::size_t>(len));
    return true;
  }
  return false;
}

}  // namespace

bool idna_to_ascii(std::string_view input, std::string& out) {
  std::string storage;
  const std::string_view domain = idna_table_updates::apply_newer_mappings(input, storage);
  const idna_processors& p = idna();
  if (p.per_label == nullptr || p.mapping == nullptr || domain.size() > 0x7fffffff / 4)
    return false;

  // Ill-formed UTF-8 fails here, as ICU's own call fails it (as U+FFFD, which is disallowed).
  std::u16string source(domain.size(), u'\0');
  if (!call_into(source, [&](char16_t* dest, int32_t capacity, UErrorCode* status) {
        int32_t len = 0;
        u_strFromUTF8(dest, capacity, &len, domain.data(), static_cast<int32_t>(domain.size()),
                      status);
        return len;
      }))
    return false;
  std::u16string mapped(source.size() + source.size() / 2 + 16, u'\0');
  if (!call_into(mapped, [&](char16_t* dest, int32_t capacity, UErrorCode* status) {
        return unorm2_normalize(p.mapping, source.data(), static_cast<int32_t>(source.size()), dest,
                                capacity, status);
      }))
    return false;

  const std::u16string_view name(mapped);
  out.reserve(out.size() + name.size() + name.size() / 2);
  std::u16string ascii(64, u'\0'), unicode;
  bool any_rtl = false, all_ok = true;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = name.find(u'.', start);
    const std::u16string_view label = name.substr(
        start, dot == std::u16string_view::npos ? std::u16string_view::npos : dot - start);
    if (!label.empty()) {
      if (is_plain_ascii_label(label)) {
        // Mapping left it lowercase, and ICU would hand it back as it is.
        for (const char16_t c : label) out += static_cast<char>(c);
      } else {
        ascii.resize(std::max<std::size_t>(ascii.capacity(), 64));
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        if (!call_into(ascii, [&](char16_t* dest, int32_t capacity, UErrorCode* status) {
              info = UIDNA_INFO_INITIALIZER;
              return uidna_labelToASCII(p.per_label, label.data(),
                                        static_cast<int32_t>(label.size()), dest, capacity, &info,
                                        status);
            }))
          return false;
        if ((info.errors & ~ignored_idna_errors) != 0) return false;
        for (const char16_t c : ascii) {
          if (c >= 0x80) return false;  // only ever with an error; kept out of a host regardless
          out += static_cast<char>(c);
        }
      }

      // The bidi rule reads a label as Unicode: an "xn--" label as what it decodes to.
      std::u16string_view text = label;
      if (label.starts_with(u"xn--")) {
        unicode.resize(label.size() * 2 + 16);
        if (!call_into(unicode, [&](char16_t* dest, int32_t capacity, UErrorCode* status) {
              UIDNAInfo decoded = UIDNA_INFO_INITIALIZER;
              return uidna_labelToUnicode(p.per_label, label.data(),
                                          static_cast<int32_t>(label.size()), dest, capacity,
                                          &decoded, status);
            }))
          return false;
        text = unicode;
      }
      if (!text.empty()) {
        const label_bidi bidi = bidi_of_label(text);
        any_rtl = any_rtl || bidi.rtl;
        all_ok = all_ok && bidi.ok;
        if (any_rtl && !all_ok) return false;
      }
    }
    if (dot == std::u16string_view::npos) break;
    out += '.';
    start = dot + 1;
  }
  return true;
}

bool idna_to_ascii_whole_domain(std::string_view input, std::string& out) {
  std::string storage;
  const std::string_view domain = idna_table_updates::apply_newer_mappings(input, storage);
  const UIDNA* whole = idna().whole_domain;
  if (whole == nullptr || domain.size() > 0x7fffffff / 4) return false;
  const std::size_t start = out.size();
  std::size_t capacity = domain.size() * 2 + 64;
  for (int attempt = 0; attempt < 2; ++attempt) {
    out.resize(start + capacity);
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode status = U_ZERO_ERROR;
    const int32_t len =
        uidna_nameToASCII_UTF8(whole, domain.data(), static_cast<int32_t>(domain.size()),
                               out.data() + start, static_cast<int32_t>(capacity), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      capacity = static_cast<std::size_t>(len);
      continue;
    }
    if (U_FAILURE(status) || (info.errors & ~ignored_idna_errors) != 0) return false;
    out.resize(start + static_cast<std::size_t>(len));
    return true;
  }
  return false;
}

namespace {

std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && i + 2 < in.size() && has_class(in[i + 1], hex_digit) &&
        has_class(in[i + 2], hex_digit)) {
      out += static_cast<char>(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2]));
      i += 2;
    } else {
      out += in[i];
    }
  }
  return out;
}

bool parse_domain(std::string_view input, std::string& out) {
  std::string decoded;
  std::string_view domain = input;
  if (domain.find('%') != std::string_view::npos) {
    decoded = percent_decode(domain);
    domain = decoded;
  }
  const std::size_t start = out.size();
  // UTS #46 maps an ASCII name to its lowercase form and nothing else under these options, so
  // ICU is skipped for ASCII (including "xn--" labels, which are kept as written). One pass
  // lowercases, looks for non-ASCII and for forbidden code points.
  out.resize(start + domain.size());
  unsigned non_ascii = 0, forbidden = 0;
  for (std::size_t i = 0; i < domain.size(); ++i) {
    const char c = domain[i];
    out[start + i] = ascii_lower(c);
    non_ascii |= static_cast<unsigned char>(c) >> 7;
    forbidden |= tables.cls[static_cast<unsigned char>(c)] & forbidden_domain;
  }
  if (non_ascii != 0) {
    out.resize(start);
    if (!idna_to_ascii(domain, out)) return false;
    forbidden = 0;
    for (std::size_t i = start; i < out.size(); ++i) {
      forbidden |= tables.cls[static_cast<unsigned char>(out[i])] & forbidden_domain;
    }
  }
  const std::string_view result = std::string_view(out).substr(start);
  if (result.empty() || forbidden != 0) return false;
  if (ends_in_a_number(result)) {
    const auto v = parse_ipv4(result);
    if (!v) return false;
    out.resize(start);
    serialize_ipv4(*v, out);
  }
  return true;
}

}  // namespace

bool parse_host_into(std::string_view input, bool is_opaque, std::string& out) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return false;
    const auto a = parse_ipv6(input.substr(1, input.size() - 2));
    if (!a) return false;
    serialize_ipv6(*a, out);
    return true;
  }
  if (is_opaque) {
    for (const char c : input) {
      if (has_class(c, forbidden_host)) return false;
    }
    append_encoded(out, input, c0_control_set);
    return true;
  }
  if (input.empty()) return false;
  return parse_domain(input, out);
}

}  // namespace mirel::url_detail

namespace mirel {

std::optional<std::string> parse_host(std::string_view input, bool is_opaque) {
  std::string out;
  if (!url_detail::parse_host_into(input, is_opaque, out)) return std::nullopt;
  return out;
}

}  // namespace mirel
