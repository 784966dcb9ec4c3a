// Tests of the URL parser: the web-platform-tests conformance tables and hostile input.
#include "url/url.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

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

}  // namespace
