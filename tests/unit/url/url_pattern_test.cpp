// URL pattern tests: the web-platform-tests conformance table, the remote-pattern reading used by
// page permissions, the regexp rewriting to RE2, and hostile input.
#include "url/url_pattern.hpp"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "url/url.hpp"
#include "url/url_pattern_parser.hpp"
#include "url/url_pattern_regexp.hpp"

#include <re2/re2.h>

namespace mirel {
namespace {

using json = nlohmann::json;

constexpr const char* component_names[] = {"protocol", "username", "password", "hostname",
                                           "port",     "pathname", "search",   "hash"};

// Conformance cases whose regular expression needs a feature the linear-time matcher lacks
// (lookaround, backreferences), keyed by the pattern input as JSON. Each must be refused at
// construction with an error. The current data set needs none.
struct unsupported_case {
  std::string_view pattern;
  std::string_view reason;
};
constexpr std::array<unsupported_case, 0> unsupported_cases{};

// JSON text may escape lone UTF-16 surrogates, which a scalar-value string turns into U+FFFD;
// nlohmann rejects them, so rewrite them the same way before parsing.
std::string replace_lone_surrogates(const std::string& text) {
  const auto hex4 = [&](std::size_t at, unsigned& v) {
    if (at + 4 > text.size()) return false;
    v = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
      const char c = text[i];
      v <<= 4;
      if (c >= '0' && c <= '9')
        v |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f')
        v |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        v |= static_cast<unsigned>(c - 'A' + 10);
      else
        return false;
    }
    return true;
  };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out.push_back(text[i]);
      continue;
    }
    unsigned v = 0;
    if (text[i + 1] != 'u' || !hex4(i + 2, v)) {
      out.append(text, i, 2);
      ++i;
      continue;
    }
    unsigned trail = 0;
    if (v >= 0xD800 && v <= 0xDBFF && i + 7 < text.size() && text[i + 6] == '\\' &&
        text[i + 7] == 'u' && hex4(i + 8, trail) && trail >= 0xDC00 && trail <= 0xDFFF) {
      out.append(text, i, 12);
      i += 11;
      continue;
    }
    if (v >= 0xD800 && v <= 0xDFFF)
      out += "\\uFFFD";
    else
      out.append(text, i, 6);
    i += 5;
  }
  return out;
}

json load_cases() {
  std::ifstream in(std::string(MIREL_TEST_DATA) + "/wpt/urlpatterntestdata.json");
  std::stringstream buffer;
  buffer << in.rdbuf();
  return json::parse(replace_lone_surrogates(buffer.str()));
}

url_pattern_init init_from_json(const json& j) {
  url_pattern_init init;
  const auto get = [&](const char* key, std::optional<std::string>& slot) {
    if (j.contains(key)) slot = j[key].get<std::string>();
  };
  get("protocol", init.protocol);
  get("username", init.username);
  get("password", init.password);
  get("hostname", init.hostname);
  get("port", init.port);
  get("pathname", init.pathname);
  get("search", init.search);
  get("hash", init.hash);
  get("baseURL", init.base_url);
  return init;
}

const std::optional<std::string>& init_member(const url_pattern_init& init, std::string_view c) {
  if (c == "protocol") return init.protocol;
  if (c == "username") return init.username;
  if (c == "password") return init.password;
  if (c == "hostname") return init.hostname;
  if (c == "port") return init.port;
  if (c == "pathname") return init.pathname;
  if (c == "search") return init.search;
  return init.hash;
}

std::string_view pattern_member(const url_pattern& p, std::string_view c) {
  if (c == "protocol") return p.protocol();
  if (c == "username") return p.username();
  if (c == "password") return p.password();
  if (c == "hostname") return p.hostname();
  if (c == "port") return p.port();
  if (c == "pathname") return p.pathname();
  if (c == "search") return p.search();
  return p.hash();
}

const url_pattern_component_result& result_member(const url_pattern_result& r, std::string_view c) {
  if (c == "protocol") return r.protocol;
  if (c == "username") return r.username;
  if (c == "password") return r.password;
  if (c == "hostname") return r.hostname;
  if (c == "port") return r.port;
  if (c == "pathname") return r.pathname;
  if (c == "search") return r.search;
  return r.hash;
}

// What a URL's own getter shows for a component, without its separator.
std::string base_component(const url& base, std::string_view c) {
  if (c == "protocol") return std::string(base.scheme());
  if (c == "hostname") return std::string(base.hostname());
  if (c == "port") return base.port();
  if (c == "pathname") return std::string(base.pathname());
  if (c == "search") return std::string(base.query().value_or(""));
  return std::string(base.fragment().value_or(""));
}

bool includes(const json& list, std::string_view name) {
  if (!list.is_array()) return false;
  for (const auto& e : list)
    if (e.get<std::string>() == name) return true;
  return false;
}

// The constructor call the conformance row describes; nullopt when the row's arguments are a
// shape the typed interface cannot express (an init record with a separate base URL), which
// the web API rejects with a TypeError.
std::optional<result<url_pattern>> construct(const json& args) {
  if (args.empty()) return url_pattern::create(url_pattern_init{});
  url_pattern_options options;
  if (args[0].is_string()) {
    const std::string input = args[0].get<std::string>();
    std::optional<std::string> base;
    if (args.size() >= 2 && args[1].is_string()) {
      base = args[1].get<std::string>();
      if (args.size() >= 3 && args[2].is_object())
        options.ignore_case = args[2].value("ignoreCase", false);
    } else if (args.size() >= 2 && args[1].is_object()) {
      options.ignore_case = args[1].value("ignoreCase", false);
    }
    return url_pattern::create(input, base ? std::optional<std::string_view>(*base) : std::nullopt,
                               options);
  }
  if (args.size() >= 2 && args[1].is_string()) return std::nullopt;
  if (args.size() >= 2 && args[1].is_object())
    options.ignore_case = args[1].value("ignoreCase", false);
  return url_pattern::create(init_from_json(args[0]), options);
}

// The getter value the row expects when it names none: the init member, "*" when an earlier
// component is given, the base URL's value, or "*".
std::string expected_component(const json& entry, std::string_view c) {
  const json& args = entry["pattern"];
  if (entry.contains("exactly_empty_components") && includes(entry["exactly_empty_components"], c))
    return "";
  const bool init = !args.empty() && args[0].is_object();
  if (init && args[0].contains(c) && !args[0][std::string(c)].get<std::string>().empty())
    return args[0][std::string(c)].get<std::string>();
  static const std::map<std::string_view, std::vector<std::string_view>> earlier = {
      {"protocol", {}},
      {"hostname", {"protocol"}},
      {"port", {"protocol", "hostname"}},
      {"username", {}},
      {"password", {}},
      {"pathname", {"protocol", "hostname", "port"}},
      {"search", {"protocol", "hostname", "port", "pathname"}},
      {"hash", {"protocol", "hostname", "port", "pathname", "search"}},
  };
  if (init) {
    for (auto e : earlier.at(c))
      if (args[0].contains(e)) return "*";
  }
  std::optional<std::string> base_text;
  if (init && args[0].contains("baseURL"))
    base_text = args[0]["baseURL"].get<std::string>();
  else if (args.size() > 1 && args[1].is_string())
    base_text = args[1].get<std::string>();
  if (base_text && c != "username" && c != "password") {
    const auto base = url::parse(*base_text);
    if (base) return base_component(*base, c);
  }
  return "*";
}

struct input_call {
  url_pattern_input input;
  std::optional<std::string> base;
};

input_call input_from_json(const json& inputs) {
  input_call call{url_pattern_init{}, std::nullopt};
  if (inputs.empty()) return call;
  if (inputs[0].is_string())
    call.input = inputs[0].get<std::string>();
  else
    call.input = init_from_json(inputs[0]);
  if (inputs.size() > 1) call.base = inputs[1].get<std::string>();
  return call;
}

void check_groups(const url_pattern_component_result& actual, const json& expected) {
  std::map<std::string, std::optional<std::string>> want;
  for (const auto& [k, v] : expected["groups"].items())
    want[k] = v.is_null() ? std::nullopt : std::optional<std::string>(v.get<std::string>());
  EXPECT_EQ(actual.input, expected["input"].get<std::string>());
  EXPECT_EQ(actual.groups, want);
}

const unsupported_case* find_unsupported(const json& entry) {
  const std::string key = entry["pattern"].dump();
  for (const auto& u : unsupported_cases)
    if (u.pattern == key) return &u;
  return nullptr;
}

TEST(url_pattern_conformance, every_row) {
  const json cases = load_cases();
  ASSERT_TRUE(cases.is_array());
  int passed = 0, skipped = 0, failed = 0;
  for (const json& entry : cases) {
    const std::string name =
        "pattern " + entry["pattern"].dump() + " inputs " + entry.value("inputs", json()).dump();
    SCOPED_TRACE(name);
    const auto* test_result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
    const int parts_before = test_result->total_part_count();
    const auto finish = [&] {
      if (test_result->total_part_count() > parts_before)
        ++failed;
      else
        ++passed;
    };

    if (const auto* u = find_unsupported(entry)) {
      const auto made = construct(entry["pattern"]);
      ASSERT_TRUE(made.has_value());
      EXPECT_FALSE(made->ok()) << "listed as unsupported (" << u->reason << ") but constructed";
      ++skipped;
      continue;
    }

    const auto made = construct(entry["pattern"]);
    const bool expect_error = entry.contains("expected_obj") && entry["expected_obj"].is_string() &&
                              entry["expected_obj"].get<std::string>() == "error";
    if (expect_error) {
      if (made) {
        EXPECT_FALSE(made->ok()) << "constructed, expected an error";
      }
      finish();
      continue;
    }
    ASSERT_TRUE(made.has_value()) << "row needs an init record with a separate base URL";
    if (!made->ok()) {
      ADD_FAILURE() << "construction failed: " << made->err().message;
      finish();
      continue;
    }
    const url_pattern& pattern = made->value();
    const json expected_obj = entry.value("expected_obj", json::object());
    for (const char* c : component_names) {
      const std::string want = expected_obj.contains(c) ? expected_obj[c].get<std::string>()
                                                        : expected_component(entry, c);
      EXPECT_EQ(pattern_member(pattern, c), want) << "component " << c;
    }

    const json inputs = entry.value("inputs", json::array());
    const input_call call = input_from_json(inputs);
    const auto base = call.base ? std::optional<std::string_view>(*call.base) : std::nullopt;
    const json& expected_match = entry["expected_match"];
    if (expected_match.is_string()) {
      // The web API throws; the typed interface reports no match.
      EXPECT_FALSE(pattern.test(call.input, base));
      EXPECT_FALSE(pattern.exec(call.input, base).has_value());
      finish();
      continue;
    }
    EXPECT_EQ(pattern.test(call.input, base), !expected_match.is_null()) << "test()";
    const auto r = pattern.exec(call.input, base);
    if (expected_match.is_null()) {
      EXPECT_FALSE(r.has_value()) << "exec() matched";
      finish();
      continue;
    }
    if (!r) {
      ADD_FAILURE() << "exec() found no match";
      finish();
      continue;
    }
    const json expected_inputs =
        expected_match.contains("inputs") ? expected_match["inputs"] : inputs;
    EXPECT_EQ(r->inputs.size(), expected_inputs.size()) << "exec() inputs";
    for (std::size_t i = 0; i < std::min(r->inputs.size(), expected_inputs.size()); ++i) {
      if (const auto* s = std::get_if<std::string>(&r->inputs[i])) {
        EXPECT_EQ(*s, expected_inputs[i].get<std::string>());
        continue;
      }
      const auto& init = std::get<url_pattern_init>(r->inputs[i]);
      for (const char* c : component_names) {
        const auto& got = init_member(init, c);
        if (expected_inputs[i].contains(c))
          EXPECT_EQ(got, expected_inputs[i][c].get<std::string>()) << "exec() input " << c;
        else
          EXPECT_FALSE(got.has_value()) << "exec() input " << c;
      }
    }
    for (const char* c : component_names) {
      SCOPED_TRACE(c);
      json want = expected_match.contains(c) ? expected_match[c] : json();
      if (want.is_null()) {
        want = json{{"input", ""}, {"groups", json::object()}};
        if (!includes(entry.value("exactly_empty_components", json()), c)) want["groups"]["0"] = "";
      }
      check_groups(result_member(*r, c), want);
    }
    finish();
  }
  std::cout << "url pattern conformance: " << passed << " passed, " << failed << " failed, "
            << skipped << " skipped of " << cases.size() << "\n";
}

}  // namespace
}  // namespace mirel

namespace mirel {
namespace {

// ---- The page permissions' reading of a remote address pattern ----

struct remote_case {
  std::string_view name, address;
  bool matches;
};

constexpr remote_case app_origin_cases[] = {
    {"origin root", "https://app.mirel.example/", true},
    {"origin without slash", "https://app.mirel.example", true},
    {"deep path", "https://app.mirel.example/a/b/c.html", true},
    {"query", "https://app.mirel.example/?q=1&r=%20", true},
    {"fragment", "https://app.mirel.example/#top", true},
    {"path, query and fragment", "https://app.mirel.example/x/y?z#w", true},
    {"explicit default port", "https://app.mirel.example:443/", true},
    {"upper-case host", "https://APP.Mirel.Example/", true},
    {"plain http", "http://app.mirel.example/", false},
    {"websocket scheme", "wss://app.mirel.example/", false},
    {"other port", "https://app.mirel.example:8443/", false},
    {"sub-domain", "https://evil.app.mirel.example/", false},
    {"parent domain", "https://mirel.example/", false},
    {"suffix lookalike", "https://app.mirel.example.evil.test/", false},
    {"prefix lookalike", "https://xapp.mirel.example/", false},
    {"trailing dot", "https://app.mirel.example./", false},
    // User-info is not part of the origin.
    {"user-info", "https://user@app.mirel.example/", true},
    {"user-info with password", "https://user:pw@app.mirel.example/", true},
    {"host in user-info", "https://app.mirel.example@evil.test/", false},
    {"file scheme", "file:///app.mirel.example/", false},
    {"opaque data address", "data:text/html,app.mirel.example", false},
};

TEST(parse_remote_pattern, bare_origin_covers_the_whole_origin_and_nothing_else) {
  const auto pattern = parse_remote_pattern("https://app.mirel.example");
  ASSERT_TRUE(pattern.ok()) << pattern.err().message;
  EXPECT_EQ(pattern->pathname(), "*");
  EXPECT_EQ(pattern->search(), "*");
  EXPECT_EQ(pattern->hash(), "*");
  EXPECT_EQ(pattern->port(), "");
  for (const auto& c : app_origin_cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pattern->test(std::string(c.address)), c.matches);
    const auto parsed = url::parse(c.address);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(pattern->test(*parsed), c.matches) << "pre-parsed fast path";
  }
}

struct remote_shape_case {
  std::string_view name, pattern, pathname, search, hash;
};

constexpr remote_shape_case remote_shapes[] = {
    {"root path means any path", "https://app.mirel.example/", "*", "*", "*"},
    {"empty query means any query", "https://app.mirel.example/a?", "/a", "*", "*"},
    {"empty fragment means any fragment", "https://app.mirel.example/a?q#", "/a", "q", "*"},
    {"a real path stays", "https://app.mirel.example/api/*", "/api/*", "*", "*"},
    {"a real query stays", "https://app.mirel.example/p?x=1", "/p", "x=1", "*"},
    {"a real fragment stays", "https://app.mirel.example/?#f", "*", "*", "f"},
};

TEST(parse_remote_pattern, only_absent_or_empty_parts_widen) {
  for (const auto& c : remote_shapes) {
    SCOPED_TRACE(c.name);
    const auto p = parse_remote_pattern(c.pattern);
    ASSERT_TRUE(p.ok()) << p.err().message;
    EXPECT_EQ(p->pathname(), c.pathname);
    EXPECT_EQ(p->search(), c.search);
    EXPECT_EQ(p->hash(), c.hash);
  }
}

TEST(parse_remote_pattern, the_standard_constructor_is_left_unchanged) {
  const auto standard = url_pattern::create("https://app.mirel.example/");
  ASSERT_TRUE(standard.ok());
  // The constructor string reads "/" as exactly the root path and an empty query as exactly
  // empty, which is why permissions need their own reading.
  EXPECT_EQ(standard->pathname(), "/");
  EXPECT_EQ(standard->search(), "*");
  EXPECT_FALSE(standard->test(std::string("https://app.mirel.example/page")));
  const auto remote = parse_remote_pattern("https://app.mirel.example/");
  ASSERT_TRUE(remote.ok());
  EXPECT_TRUE(remote->test(std::string("https://app.mirel.example/page")));
}

TEST(parse_remote_pattern, rejects_relative_and_malformed_patterns) {
  for (std::string_view bad : {"/relative/path", "app.mirel.example", "https://app.mirel.example/(",
                               "https://exa mple.com", "https://app.mirel.example/:id/:id"}) {
    SCOPED_TRACE(bad);
    const auto p = parse_remote_pattern(bad);
    EXPECT_FALSE(p.ok());
    if (!p.ok()) {
      EXPECT_FALSE(p.err().message.empty());
    }
  }
}

// ---- The fast path agrees with the general matcher ----

TEST(url_pattern, pre_parsed_test_agrees_with_string_test) {
  const std::string_view patterns[] = {
      "https://app.mirel.example",
      "https://*.mirel.example/api/:version/*",
      "http{s}?://localhost:(80|8080)/*",
      "https://app.mirel.example:8443/",
      "mirel://*",
      "https://user:*@app.mirel.example/*",
      "https://app.mirel.example/*?debug=:flag#*",
  };
  const std::string_view addresses[] = {
      "https://app.mirel.example/",
      "https://app.mirel.example:8443/",
      "https://x.mirel.example/api/v2/items",
      "http://localhost:8080/a",
      "http://localhost/a",
      "https://localhost:80/a",
      "mirel://anything/here?x#y",
      "https://user:secret@app.mirel.example/x",
      "https://app.mirel.example/p?debug=1#f",
      "https://app.mirel.example/p?debug=1&x=2",
  };
  for (auto pattern_text : patterns) {
    const auto pattern = url_pattern::create(pattern_text);
    ASSERT_TRUE(pattern.ok()) << pattern_text << ": " << pattern.err().message;
    for (auto address : addresses) {
      SCOPED_TRACE(std::string(pattern_text) + " vs " + std::string(address));
      const auto parsed = url::parse(address);
      ASSERT_TRUE(parsed.has_value());
      EXPECT_EQ(pattern->test(*parsed), pattern->test(std::string(address)));
      EXPECT_EQ(pattern->test(*parsed), pattern->exec(std::string(address)).has_value());
    }
  }
}

struct regexp_groups_case {
  std::string_view pattern;
  bool has_groups;
};

TEST(url_pattern, reports_regexp_groups) {
  constexpr regexp_groups_case cases[] = {
      {"https://app.mirel.example/*", false},           {"https://app.mirel.example/:id", false},
      {"https://app.mirel.example/:id(\\d+)", true},    {"https://(app|www).mirel.example/", true},
      {"https://app.mirel.example/*?q=([a-z]+)", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    const auto p = url_pattern::create(c.pattern);
    ASSERT_TRUE(p.ok()) << p.err().message;
    EXPECT_EQ(p->has_regexp_groups(), c.has_groups);
  }
}

// ---- ECMAScript regexps rewritten for RE2 ----

struct regexp_case {
  std::string_view name, source, input;
  bool ignore_case, matches;
};

constexpr regexp_case regexp_cases[] = {
    {"dot skips line feed", "a.c", "a\nc", false, false},
    {"dot skips carriage return", "a.c", "a\rc", false, false},
    {"dot skips line separator", "a.c", "a\u2028c", false, false},
    {"dot skips paragraph separator", "a.c", "a\u2029c", false, false},
    {"dot takes a non-ASCII character whole", "a.c", "a\u00e9c", false, true},
    {"dot takes an astral character whole", "a.c", "a\U0001F600c", false, true},
    {"digit class is ASCII only", "\\d+", "\u0661\u0662", false, false},
    {"digit class", "\\d+", "0123456789", false, true},
    {"word class is ASCII only", "\\w+", "\u00e9t\u00e9", false, false},
    {"word class", "\\w+", "abc_XYZ_09", false, true},
    {"space class includes no-break space", "\\s", "\u00a0", false, true},
    {"space class includes byte order mark", "\\s", "\ufeff", false, true},
    {"space class excludes zero width space", "\\s", "\u200b", false, false},
    {"negated space class", "\\S+", "a\u00e9", false, true},
    {"segment wildcard stops at slash", "[^\\/]+?", "a/b", false, false},
    {"segment wildcard", "[^\\/]+?", "ab", false, true},
    {"class subtraction removes", "[[a-z]--a]", "a", false, false},
    {"class subtraction keeps", "[[a-z]--a]", "b", false, true},
    {"class intersection", "[\\d&&[0-1]]", "1", false, true},
    {"class intersection excludes", "[\\d&&[0-1]]", "3", false, false},
    {"nested negated class", "[[^a]]", "a", false, false},
    {"script property", "\\p{Script=Greek}+", "\u03b1\u03b2", false, true},
    {"negated property", "\\P{L}", "a", false, false},
    {"braced unicode escape", "\\u{1F600}", "\U0001F600", false, true},
    {"surrogate pair escape", "\\uD83D\\uDE00", "\U0001F600", false, true},
    {"lone surrogate escape never matches", "\\uD83D", "\U0001F600", false, false},
    {"ignore case folds", "abc", "ABC", true, true},
    {"case kept without ignore case", "abc", "ABC", false, false},
    {"ignore case negated class", "[^a]", "A", true, false},
    {"anchors", "^a$", "a", false, true},
    {"counted repetition", "a{2,3}", "aaa", false, true},
    {"counted repetition upper bound", "a{2,3}", "aaaa", false, false},
    {"named group captures", "(?<word>[a-z]+)-1", "ab-1", false, true},
    {"empty class matches nothing", "[]", "a", false, false},
    {"escaped slash", "a\\/b", "a/b", false, true},
    {"control escape", "\\cJ", "\n", false, true},
};

TEST(url_pattern_regexp, rewritten_regexps_keep_ecmascript_meaning) {
  for (const auto& c : regexp_cases) {
    SCOPED_TRACE(c.name);
    std::string rewritten;
    try {
      rewritten = url_pattern_detail::translate_regexp(c.source, c.ignore_case);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "rewrite failed: " << e.what();
      continue;
    }
    re2::RE2::Options options;
    options.set_log_errors(false);
    const re2::RE2 re(rewritten, options);
    ASSERT_TRUE(re.ok()) << rewritten << ": " << re.error();
    EXPECT_EQ(re2::RE2::FullMatch(std::string(c.input), re), c.matches) << rewritten;
  }
}

struct refused_regexp_case {
  std::string_view name, source;
};

constexpr refused_regexp_case refused_regexps[] = {
    {"lookahead", "a(?=b)"},
    {"negative lookahead", "a(?!b)"},
    {"lookbehind", "(?<=a)b"},
    {"negative lookbehind", "(?<!a)b"},
    {"numbered backreference", "(a)\\1"},
    {"named backreference", "(?<x>a)\\k<x>"},
    {"repetition above RE2's limit", "a{1001}"},
    {"class string disjunction", "[\\q{abc}]"},
    {"invalid identity escape", "\\m"},
    {"unterminated class", "[a-"},
    {"unbalanced group", "(a"},
    {"double quantifier", "a**"},
    {"nothing to repeat", "*a"},
    {"lone brace", "a{"},
    {"unescaped parenthesis in class", "[(]"},
    {"reserved double punctuator in class", "[a&&&b]"},
    {"range out of order", "[z-a]"},
    {"quantified anchor", "^*"},
    {"inline modifiers", "(?i:a)"},
    {"unknown property", "\\p{NotAProperty}"},
};

TEST(url_pattern_regexp, refuses_what_it_cannot_run_or_parse) {
  for (const auto& c : refused_regexps) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(url_pattern_detail::translate_regexp(c.source, false),
                 url_pattern_detail::pattern_error);
  }
}

TEST(url_pattern, lookahead_in_a_pattern_fails_construction_with_a_reason) {
  const auto p = url_pattern::create(url_pattern_init{.pathname = "/(a(?=b))b"});
  ASSERT_FALSE(p.ok());
  EXPECT_NE(p.err().message.find("lookahead"), std::string::npos) << p.err().message;
}

// ---- Hostile input ----

TEST(url_pattern, huge_inputs_finish) {
  // Each pattern would backtrack exponentially or quadratically in a backtracking engine.
  const std::string_view patterns[] = {
      "https://app.mirel.example/((?:a+)+)b",
      "https://app.mirel.example/:a*/:b*/:c*/end",
      "https://app.mirel.example/(.*)(.*)(.*)x",
      "https://*.*.*.example/*",
  };
  const std::string long_path = "https://app.mirel.example/" + std::string(2 * 1024 * 1024, 'a');
  std::string slashes = "https://app.mirel.example";
  while (slashes.size() < 2 * 1024 * 1024) slashes += "/a";
  const std::string long_host = "https://" + std::string(1024 * 1024, 'a') + "." +
                                std::string(1024 * 1024, 'b') + ".example/";
  // Parse each address once: the URL parser's own cost is not what this test is about.
  const std::optional<url> parsed[] = {url::parse(long_path), url::parse(slashes),
                                       url::parse(long_host)};
  for (const auto& u : parsed) ASSERT_TRUE(u.has_value());
  for (auto text : patterns) {
    SCOPED_TRACE(text);
    const auto p = url_pattern::create(text);
    ASSERT_TRUE(p.ok()) << p.err().message;
    for (const auto& u : parsed) (void)p->test(*u);
    (void)p->exec(slashes);
  }
  const auto remote = parse_remote_pattern("https://app.mirel.example");
  ASSERT_TRUE(remote.ok());
  EXPECT_TRUE(remote->test(long_path));
  const std::string huge_pattern = "https://app.mirel.example/" + std::string(1024 * 1024, '(');
  EXPECT_FALSE(url_pattern::create(huge_pattern).ok());
  const std::string huge_literal = "https://app.mirel.example/" + std::string(512 * 1024, 'x');
  const auto literal = url_pattern::create(huge_literal);
  ASSERT_TRUE(literal.ok());
  EXPECT_FALSE(literal->test(long_path));
}

TEST(url_pattern, invalid_utf8_never_crashes) {
  const std::string junk[] = {std::string("https://app.mirel.example/\xff\xfe"),
                              std::string("https://app.mirel.example/:\xc3"),
                              std::string("\xed\xa0\x80://x"), std::string("(\xe2\x82", 4)};
  for (const auto& text : junk) {
    SCOPED_TRACE(text);
    const auto p = url_pattern::create(text);
    if (p.ok()) (void)p->test(text);
  }
}

}  // namespace
}  // namespace mirel
