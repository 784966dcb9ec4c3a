// URL pattern matching cost for the permission judge: the app-origin remote pattern tested
// against 1,000 typical page addresses, pre-parsed and as strings, reported as ns per test.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "url/url.hpp"
#include "url/url_pattern.hpp"

namespace {

// A fixed, varied mix: most requests come from the app's own pages, some from other origins
// (identity provider, CDNs, lookalikes), with paths, queries and fragments of typical sizes.
std::vector<std::string> typical_addresses() {
  const char* origins[] = {
      "https://app.mirel.example",      "https://app.mirel.example",
      "https://app.mirel.example",      "https://app.mirel.example",
      "https://app.mirel.example:443",  "https://login.idp.example",
      "https://cdn.static.example",     "http://app.mirel.example",
      "https://app.mirel.example:8443", "https://evil.app.mirel.example",
  };
  const char* paths[] = {"/",
                         "/index.html",
                         "/inbox/thread/8c1e2f",
                         "/settings/notifications",
                         "/api/v2/messages/list",
                         "/assets/app.3f9a1c.js",
                         "/docs/getting-started/install#linux",
                         "/search"};
  const char* queries[] = {"", "?q=desktop+shell", "?page=2&sort=desc",
                           "?utm_source=mail&utm_medium=link&utm_campaign=winter", ""};
  const char* fragments[] = {"", "", "#top", "#section-3"};
  std::vector<std::string> out;
  unsigned seed = 12345;
  const auto next = [&seed](unsigned n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  while (out.size() < 1000) {
    std::string a = origins[next(std::size(origins))];
    a += paths[next(std::size(paths))];
    a += queries[next(std::size(queries))];
    a += fragments[next(std::size(fragments))];
    out.push_back(std::move(a));
  }
  return out;
}

const mirel::url_pattern& app_pattern() {
  static const auto pattern = [] {
    auto p = mirel::parse_remote_pattern("https://app.mirel.example");
    if (!p.ok()) {
      std::fprintf(stderr, "remote pattern: %s\n", p.err().message.c_str());
      std::abort();
    }
    return std::move(p).value();
  }();
  return pattern;
}

void set_per_test(benchmark::State& state, std::size_t tests_per_iteration) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * tests_per_iteration));
  // Seconds per test, which the console shows with an "n" suffix for nanoseconds.
  state.counters["per_test"] =
      benchmark::Counter(static_cast<double>(state.iterations() * tests_per_iteration),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void remote_pattern_test_parsed(benchmark::State& state) {
  const auto& pattern = app_pattern();
  std::vector<mirel::url> urls;
  for (const auto& a : typical_addresses()) urls.push_back(*mirel::url::parse(a));
  std::size_t matched = 0;
  for (auto _ : state) {
    for (const auto& u : urls) matched += pattern.test(u);
    benchmark::DoNotOptimize(matched);
  }
  set_per_test(state, urls.size());
}
BENCHMARK(remote_pattern_test_parsed);

void remote_pattern_test_string(benchmark::State& state) {
  const auto& pattern = app_pattern();
  std::vector<mirel::url_pattern_input> inputs;
  for (auto& a : typical_addresses()) inputs.emplace_back(std::move(a));
  std::size_t matched = 0;
  for (auto _ : state) {
    for (const auto& i : inputs) matched += pattern.test(i);
    benchmark::DoNotOptimize(matched);
  }
  set_per_test(state, inputs.size());
}
BENCHMARK(remote_pattern_test_string);

// The string figure is dominated by parsing; this isolates it for comparison.
void parse_only(benchmark::State& state) {
  const auto addresses = typical_addresses();
  std::size_t parsed = 0;
  for (auto _ : state) {
    for (const auto& a : addresses) parsed += mirel::url::parse(a).has_value();
    benchmark::DoNotOptimize(parsed);
  }
  set_per_test(state, addresses.size());
}
BENCHMARK(parse_only);

// A pattern that needs the regex engine on the path, for contrast with the short-circuits.
void regex_pattern_test_parsed(benchmark::State& state) {
  const auto pattern = mirel::url_pattern::create("https://app.mirel.example/:section/*");
  if (!pattern.ok()) {
    state.SkipWithError(pattern.err().message.c_str());
    return;
  }
  std::vector<mirel::url> urls;
  for (const auto& a : typical_addresses()) urls.push_back(*mirel::url::parse(a));
  std::size_t matched = 0;
  for (auto _ : state) {
    for (const auto& u : urls) matched += pattern->test(u);
    benchmark::DoNotOptimize(matched);
  }
  set_per_test(state, urls.size());
}
BENCHMARK(regex_pattern_test_parsed);

}  // namespace

BENCHMARK_MAIN();
