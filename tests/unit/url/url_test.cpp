// Tests of the URL parser: the web-platform-tests conformance tables and hostile input.
#include "url/url.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "url/url_detail.hpp"

namespace {

using mirel::url;

nlohmann::json load_table(const std::string& name) {
  std::ifstream in(std::string(MIREL_TEST_DATA) + "/wpt/" + name);
  EXPECT_TRUE(in) << "cannot open " << name;
  return nlohmann::json::parse(in);
}

std::string name_of(const nlohmann::json& c) {
  std::string name = "input <" + c["input"].get<std::string>() + ">";
  if (c.contains("base") && c["base"].is_string()) {
    name += " base <" + c["base"].get<std::string>() + ">";
  }
  return name;
}

// Every entry of urltestdata.json, checked as the URL constructor test checks it: failure, or
// href and every component (and the origin where the entry gives one).
TEST(url_conformance, urltestdata) {
  const auto table = load_table("urltestdata.json");
  int cases = 0;
  for (const auto& c : table) {
    if (!c.is_object()) continue;  // comments
    ++cases;
    SCOPED_TRACE(name_of(c));
    const std::string input = c["input"].get<std::string>();
    std::optional<url> parsed;
    if (c["base"].is_null()) {
      parsed = url::parse(input);
    } else {
      parsed = url::parse(input, c["base"].get<std::string>());
    }
    if (c.value("failure", false)) {
      EXPECT_FALSE(parsed.has_value()) << "parsed as " << parsed->href();
      if (c["base"].is_null()) {
        // Input that fails alone must also fail as a base.
        EXPECT_FALSE(url::parse("about:blank", input).has_value());
      }
      continue;
    }
    if (!parsed) {
      ADD_FAILURE() << "failed to parse";
      continue;
    }
    const url& u = *parsed;
    EXPECT_EQ(u.href(), c["href"].get<std::string>());
    EXPECT_EQ(u.protocol(), c["protocol"].get<std::string>());
    EXPECT_EQ(u.username(), c["username"].get<std::string>());
    EXPECT_EQ(u.password(), c["password"].get<std::string>());
    EXPECT_EQ(u.host(), c["host"].get<std::string>());
    EXPECT_EQ(u.hostname(), c["hostname"].get<std::string>());
    EXPECT_EQ(u.port(), c["port"].get<std::string>());
    EXPECT_EQ(u.pathname(), c["pathname"].get<std::string>());
    EXPECT_EQ(u.search(), c["search"].get<std::string>());
    EXPECT_EQ(u.hash(), c["hash"].get<std::string>());
    if (c.contains("origin")) {
      EXPECT_EQ(u.origin(), c["origin"].get<std::string>());
    }
    // The serialization is a fixed point of the parser.
    const auto again = url::parse(u.href());
    EXPECT_EQ(again ? again->href() : "(failure)", u.href());
  }
  EXPECT_GT(cases, 0);
}

// Every entry of toascii.json, through the host parser directly and through a URL around it
// ("https://{input}/x"), as the conformance harness does.
TEST(url_conformance, toascii) {
  const auto table = load_table("toascii.json");
  int cases = 0;
  for (const auto& c : table) {
    if (!c.is_object()) continue;
    ++cases;
    const std::string input = c["input"].get<std::string>();
    SCOPED_TRACE("input <" + input + ">");
    const auto host = mirel::parse_host(input, false);
    const auto parsed = url::parse("https://" + input + "/x");
    if (c["output"].is_null()) {
      EXPECT_FALSE(host.has_value()) << "host " << *host;
      EXPECT_FALSE(parsed.has_value()) << "parsed as " << parsed->href();
      continue;
    }
    const std::string output = c["output"].get<std::string>();
    EXPECT_EQ(host.value_or("(failure)"), output);
    if (!parsed) {
      ADD_FAILURE() << "failed to parse the URL";
      continue;
    }
    EXPECT_EQ(parsed->host(), output);
    EXPECT_EQ(parsed->hostname(), output);
    EXPECT_EQ(parsed->pathname(), "/x");
    EXPECT_EQ(parsed->href(), "https://" + output + "/x");
  }
  EXPECT_GT(cases, 0);
}

struct component_case {
  std::string_view name, input;
  std::optional<std::string_view> query, fragment;
  std::string_view search, hash;
};

// An empty query or fragment is kept apart from a missing one, though search and hash read ""
// for both.
TEST(url_components, query_and_fragment_absent_or_empty) {
  using std::nullopt;
  constexpr std::string_view none = "";
  const component_case cases[] = {
      {"no query, no fragment", "mirel://x", nullopt, nullopt, none, none},
      {"empty query", "mirel://x?", "", nullopt, none, none},
      {"empty fragment", "mirel://x#", nullopt, "", none, none},
      {"both empty", "mirel://x?#", "", "", none, none},
      {"query with '#' fragment", "mirel://x?a#b", "a", "b", "?a", "#b"},
      {"special empty query", "https://x/?", "", nullopt, none, none},
      {"opaque path, empty query", "mailto:a?", "", nullopt, none, none},
      {"opaque path, empty fragment", "mailto:a#", nullopt, "", none, none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto u = url::parse(c.input);
    if (!u) {
      ADD_FAILURE() << "failed to parse";
      continue;
    }
    EXPECT_EQ(u->query(), c.query);
    EXPECT_EQ(u->fragment(), c.fragment);
    EXPECT_EQ(u->search(), c.search);
    EXPECT_EQ(u->hash(), c.hash);
    EXPECT_EQ(u->href(), c.input);
  }
}

struct hostile_case {
  std::string name;
  std::string input;
  std::optional<std::string> href;  // nullopt: must fail
};

// Arbitrary bytes give a URL or a failure, never a crash; sizes are large enough that a
// quadratic path would stand out as a hang.
// The origin is the one every layer compares (page classification, downloads, recovery): the
// spellings of one origin give one text, and the near misses give another.
TEST(url_origin, one_text_for_each_spelling_of_an_origin) {
  const struct {
    std::string_view name, address, origin;
  } cases[] = {
      {"plain", "https://app.mirel.example/inbox?x#y", "https://app.mirel.example"},
      {"upper-case host", "https://APP.Mirel.EXAMPLE/", "https://app.mirel.example"},
      {"upper-case scheme", "HTTPS://app.mirel.example/", "https://app.mirel.example"},
      {"default port written out", "https://app.mirel.example:443/", "https://app.mirel.example"},
      {"default http port", "http://app.mirel.example:80/", "http://app.mirel.example"},
      {"another port kept", "https://app.mirel.example:8443/", "https://app.mirel.example:8443"},
      {"https on the http port", "https://app.mirel.example:80/", "https://app.mirel.example:80"},
      {"user information dropped", "https://user:secret@app.mirel.example/",
       "https://app.mirel.example"},
      {"international host in Punycode",
       "https://b\xC3\xBC"
       "cher.example/",
       "https://xn--bcher-kva.example"},
      {"international host, upper case",
       "https://B\xC3\x9C"
       "CHER.example/",
       "https://xn--bcher-kva.example"},
      {"Punycode as given", "https://xn--bcher-kva.example/", "https://xn--bcher-kva.example"},
      {"full-width dot", "https://app\xEF\xBC\x8Emirel.example/", "https://app.mirel.example"},
      {"trailing dot kept apart", "https://app.mirel.example./", "https://app.mirel.example."},
      {"IPv4 in another notation", "http://0x7f.1/", "http://127.0.0.1"},
      {"IPv6", "https://[0:0::1]:443/", "https://[::1]"},
      {"blob of a web origin", "blob:https://APP.mirel.example:443/0b1c",
       "https://app.mirel.example"},
      {"blob of nothing web", "blob:about:blank", "null"},
      {"about page", "about:blank", "null"},
      {"data address", "data:text/html,x", "null"},
      {"local file", "file:///etc/passwd", "null"},
      {"the app's own scheme", "mirel://app.mirel.example/", "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = url::parse(c.address);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->origin(), c.origin);
  }
}

TEST(url_hostile, arbitrary_bytes_parse_or_fail) {
  const std::string big_path(4u << 20, 'a');
  std::string dot_dots = "http://x/";
  for (int i = 0; i < 100000; ++i) dot_dots += "../";
  std::string deep = "http://x";
  for (int i = 0; i < 100000; ++i) deep += "/ab";
  std::string up_and_down = "http://x/";
  for (int i = 0; i < 100000; ++i) up_and_down += "segment/../";
  const std::string long_ascii_host(1u << 20, 'h');
  std::string long_idna_host, long_idna_ascii;
  for (int i = 0; i < 20000; ++i) {
    long_idna_host += "\xC3\xA9.";  // "é."
    long_idna_ascii += "xn--9ca.";
  }
  std::string encoded_replacements;
  for (int i = 0; i < (4 << 20); ++i) encoded_replacements += "%EF%BF%BD";
  const hostile_case cases[] = {
      {"invalid UTF-8 in the path", "http://x/\xFF\xC0\x80",
       "http://x/%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
      {"truncated sequence at the end", "http://x/\xE2\x82", "http://x/%EF%BF%BD"},
      {"surrogate encoded in UTF-8", "http://x/\xED\xA0\x80",
       "http://x/%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
      {"invalid UTF-8 in the host", "http://\xFF/", std::nullopt},
      {"percent-encoded invalid UTF-8 host", "http://%FF/", std::nullopt},
      {"NUL in the path", std::string("http://x/a\0b", 12), "http://x/a%00b"},
      {"NUL in the host", std::string("http://a\0b/", 11), std::nullopt},
      {"NUL only", std::string(1, '\0'), std::nullopt},
      {"4 MB path", "http://x/" + big_path, "http://x/" + big_path},
      {"4 MB fragment of invalid bytes", "http://x/#" + std::string(4u << 20, '\xFF'),
       "http://x/#" + encoded_replacements},
      {"100k ../", dot_dots, "http://x/"},
      {"100k segments", deep, deep},
      {"100k segment/..", up_and_down, "http://x/"},
      {"1 MB ASCII host", "http://" + long_ascii_host + "/", "http://" + long_ascii_host + "/"},
      {"20k IDNA labels", "http://" + long_idna_host + "/", "http://" + long_idna_ascii + "/"},
      {"port overflow", "http://x:99999999999999999999/", std::nullopt},
      {"IPv4 with huge parts", "http://999999999999999999999.1/", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto u = url::parse(c.input);
    if (!c.href) {
      EXPECT_FALSE(u.has_value()) << "parsed as " << u->href().substr(0, 100);
      continue;
    }
    EXPECT_EQ(u ? u->href() : "(failure)", *c.href);
  }
}

// ---- domains through UTS #46, label by label --------------------------------------------------

std::string to_ascii(std::string_view domain, bool (*convert)(std::string_view, std::string&)) {
  std::string out;
  return convert(domain, out) ? out : "(failure)";
}

// Pieces that stress what the per-label path must keep from the whole-domain call: the bidi rule
// across labels, the separators that map to ".", a character that maps to text with a ".",
// "xn--" labels (whose bidi is read from what they decode to), joiners, combining marks at a label
// start, empty labels and ill-formed UTF-8.
constexpr std::string_view domain_pieces[] = {
    "a",        "1a",     "com",          "-",       "1",       ".",
    "\u3002",   "\uFF0E", "\uFF61",       "\u2488",  "\u05D0",  "\u05D0\u05B0",
    "\u0627",   "\u0661", "\u0644\u0627", "xn--4db", "XN--4DB", "\uFF38\uFF2E--4db",
    "xn--ls8h", "xn--a",  "xn--",         "\u00FC",  "\u00DF",  "\u0301",
    "\u200D",   "\u200C", "\u0915\u094D", "\u0937",  " ",       "\u3164",
    "\u1E9E",   "\xFF",   "\xED\xA0\x80", "\u05EA1", "a\u05D0", "\u00C0",
};

struct domain_case {
  std::string_view name;
  std::string input;
  std::string_view output;  // "(failure)" when the domain is refused
};

// The per-label path against the whole-domain call: named cases first, then every toascii.json
// input, then domains put together from the pieces above.
TEST(url_host, per_label_conversion_matches_the_whole_domain_call) {
  const domain_case cases[] = {
      {"LTR and RTL labels", "a.\u05D0", "a.xn--4db"},
      {"RTL domain with a label that starts with a digit", "1a.\u05D0", "(failure)"},
      {"the same with the RTL label first", "\u05D0.1a", "(failure)"},
      {"digit-first label without RTL", "1a.\u00FC", "1a.xn--tda"},
      {"RTL domain, the bad label given as xn--", "\u00FC.xn--4db.1a", "(failure)"},
      {"RTL label given as xn--, bad label ASCII", "\u00FC.1a.xn--4db", "(failure)"},
      {"ideographic, fullwidth and halfwidth stops", "A\u3002\u00FC\uFF0Eb\uFF61c",
       "a.xn--tda.b.c"},
      {"a character whose mapping holds a dot is refused", "\u2488\u00FC", "(failure)"},
      {"empty labels and a trailing dot", "\u00FC..b.", "xn--tda..b."},
      {"leading combining mark after a dot", "a.\u0301b", "(failure)"},
      {"EN and AN in one RTL label", "\u0627\u0661\u0031.com", "(failure)"},
      {"RTL label ending in AN", "\u0627\u0661.com", "xn--mgb0j.com"},
      {"RTL label ending in NSM", "\u05D0\u05B0.com", "xn--7cb7d.com"},
      {"RTL domain, LTR label ending in a hyphen", "\u05D0.a-", "(failure)"},
      {"ZWJ without a virama", "a\u200Db.\u00FC", "(failure)"},
      {"ZWJ after a virama", "\u0915\u094D\u200D\u0937", "xn--11b2ezcw70k"},
      {"nontransitional sharp s", "\u00DF.de", "xn--zca.de"},
      {"ill-formed UTF-8", "\xFF.\u00FC", "(failure)"},
      {"surrogate in UTF-8", "a.\xED\xA0\x80", "(failure)"},
      {"NUL beside non-ASCII", std::string("\u00FC\0a", 3), std::string_view("xn--\0-dha", 9)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(to_ascii(c.input, mirel::url_detail::idna_to_ascii), c.output);
    EXPECT_EQ(to_ascii(c.input, mirel::url_detail::idna_to_ascii_whole_domain), c.output);
  }

  std::vector<std::string> inputs;
  for (const auto& c : load_table("toascii.json")) {
    if (c.is_object()) inputs.push_back(c["input"].get<std::string>());
  }
  std::mt19937 random(9);  // fixed, so a failure repeats
  std::uniform_int_distribution<std::size_t> piece(0, std::size(domain_pieces) - 1), count(1, 7);
  for (int i = 0; i < 20000; ++i) {
    std::string domain;
    for (std::size_t n = count(random); n > 0; --n) domain += domain_pieces[piece(random)];
    inputs.push_back(std::move(domain));
  }
  for (const auto& input : inputs) {
    SCOPED_TRACE("input <" + input + ">");
    EXPECT_EQ(to_ascii(input, mirel::url_detail::idna_to_ascii),
              to_ascii(input, mirel::url_detail::idna_to_ascii_whole_domain));
  }
}

// Characters that newer Unicode versions made ignorable vanish from a host even where the ICU in
// use carries an older table; a character it still refuses fails the host.
TEST(url_host, characters_ignored_by_newer_unicode_vanish) {
  const domain_case cases[] = {
      {"Mongolian vowel separator (15.1)", "a\u180Eb.example", "ab.example"},
      {"inhibit symmetric swapping (15.1)", "a\u206Ab.example", "ab.example"},
      {"capital sharp s maps to sharp s (15.1)", "\u1E9E.example", "xn--zca.example"},
      {"Hangul choseong filler (16.0)", "a\u115Fb.example", "ab.example"},
      {"Hangul jungseong filler (16.0)", "a\u1160b.example", "ab.example"},
      {"Khmer inherent vowel aq (16.0)", "a\u17B4b.example", "ab.example"},
      {"Khmer inherent vowel aa (16.0)", "a\u17B5b.example", "ab.example"},
      {"function application (16.0)", "a\u2061b.example", "ab.example"},
      {"invisible times (16.0)", "a\u2062b.example", "ab.example"},
      {"invisible separator (16.0)", "a\u2063b.example", "ab.example"},
      {"Hangul filler (16.0)", "a\u3164b.example", "ab.example"},
      {"halfwidth Hangul filler (16.0)", "a\uFFA0b.example", "ab.example"},
      {"musical symbol begin beam (16.0)", "a\U0001D173b.example", "ab.example"},
      {"musical symbol end phrase (16.0)", "a\U0001D17Ab.example", "ab.example"},
      {"only an ignored character beside non-ASCII", "\u00FC\U0001D177", "xn--tda"},
      {"just past the musical controls: a mark, kept", "a\U0001D17Bb.example",
       "xn--ab-bs50a.example"},
      {"just past the Khmer inherent vowels: a mark, kept", "a\u17B6b.example",
       "xn--ab-mto.example"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mirel::parse_host(c.input, false).value_or("(failure)"), c.output);
  }
}

// A host of many non-ASCII labels converts label by label to the expected result.
TEST(url_host, many_labels_convert_each_label) {
  std::string host, expected;
  for (int i = 0; i < 100000; ++i) {
    host += i % 2 == 0 ? "\u00FC\u3002" : "\u05D0.";
    expected += i % 2 == 0 ? "xn--tda." : "xn--4db.";
  }
  host += "com";
  expected += "com";
  EXPECT_EQ(mirel::parse_host(host, false).value_or("(failure)"), expected);
  host += ".1a";  // one label that breaks the bidi rule fails the whole RTL domain
  EXPECT_FALSE(mirel::parse_host(host, false).has_value());
}

}  // namespace
