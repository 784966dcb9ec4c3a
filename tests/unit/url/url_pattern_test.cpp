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
#include "url/url_pattern_regexp.hpp"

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

const url_pattern_component_result& result_member(const url_pattern_result& r,
                                                  std::string_view c) {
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
  if (entry.contains("exactly_empty_components") &&
      includes(entry["exactly_empty_components"], c))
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
    const bool expect_error =
        entry.contains("expected_obj") && entry["expected_obj"].is_string() &&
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
        if (!includes(entry.value("exactly_empty_components", json()), c))
          want["groups"]["0"] = "";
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
