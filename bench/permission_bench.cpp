// Judging one page request against the built page permissions: ns per request, for granted and
// refused identifiers, local and remote pages (target: under 100 ns); and building the record
// itself. Prints, never asserts.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "generated/configuration.hpp"
#include "generated/shell_constants.hpp"
#include "toolkit/config.hpp"
#include "toolkit/permissions.hpp"

namespace {

using mirel::toolkit::configuration;
using mirel::toolkit::page_origin;

const configuration& config() {
  static const configuration c = [] {
    auto built = mirel::generated::build_configuration();
    if (!built) {
      std::fprintf(stderr, "configuration: %s\n", built.err().message.c_str());
      std::exit(1);
    }
    return std::move(built.value());
  }();
  return c;
}

std::vector<std::string> granted_identifiers() {
  std::vector<std::string> out;
  for (const auto& [identifier, grants] : config().authority.grants()) out.push_back(identifier);
  return out;
}

// Near misses of granted identifiers and operations nobody is granted.
const std::vector<std::string> refused_identifiers = {
    "plugin:opener|open_url",     "plugin:deep-link|get_current",
    "plugin:window|set_title",    "plugin:window|close",
    "plugin:notification|Notify", "plugin:notification|notify ",
    "plugin:nope|notify",         "plugin:log|log",
    "plugin:window|title2",       "plugin:app|version_"};

const std::vector<std::string> remote_granted_identifiers = {
    "plugin:notification|notify", "plugin:window|request_user_attention",
    "plugin:notification|is_permission_granted"};

void judge_each(benchmark::State& state, const std::vector<std::string>& ids,
                const page_origin& origin, const char* window) {
  const auto& authority = config().authority;
  std::size_t i = 0;
  for (auto _ : state) {
    auto v = authority.judge(ids[i], window, window, origin);
    benchmark::DoNotOptimize(v);
    if (++i == ids.size()) i = 0;
  }
  state.SetLabel("target < 100 ns");
}

const mirel::url& app_page() {
  static const mirel::url u = *mirel::url::parse(std::string(mirel::generated::app_origin) +
                                                 "/inbox/thread/8c1e2f?page=2#top");
  return u;
}

const mirel::url& other_page() {
  static const mirel::url u = *mirel::url::parse("https://login.idp.example/auth/v1/authorize?x=1");
  return u;
}

void local_granted(benchmark::State& state) {
  static const auto ids = granted_identifiers();
  judge_each(state, ids, mirel::toolkit::classify_page(app_page(), config().build.front_end_url),
             "main");
}
BENCHMARK(local_granted);

void local_refused(benchmark::State& state) {
  judge_each(state, refused_identifiers,
             mirel::toolkit::classify_page(app_page(), config().build.front_end_url), "main");
}
BENCHMARK(local_refused);

void local_other_window(benchmark::State& state) {
  static const auto ids = granted_identifiers();
  judge_each(state, ids, mirel::toolkit::classify_page(app_page(), config().build.front_end_url),
             "settings");
}
BENCHMARK(local_other_window);

// A page on the app origin judged remote: the grant's URL pattern is tested.
void remote_granted(benchmark::State& state) {
  judge_each(state, remote_granted_identifiers, page_origin{false, &app_page()}, "main");
}
BENCHMARK(remote_granted);

void remote_other_origin_refused(benchmark::State& state) {
  judge_each(state, remote_granted_identifiers,
             mirel::toolkit::classify_page(other_page(), config().build.front_end_url), "main");
}
BENCHMARK(remote_other_origin_refused);

// What the router adds per request before judging: parsing the page's address and classifying it.
void parse_classify_judge(benchmark::State& state) {
  const std::string address = app_page().href();
  const auto& c = config();
  for (auto _ : state) {
    const auto page = mirel::url::parse(address);
    const auto origin = mirel::toolkit::classify_page(*page, c.build.front_end_url);
    auto v = c.authority.judge("plugin:notification|notify", "main", "main", origin);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(parse_classify_judge);

// What the primary pays once, on its configuration thread, before the window: the whole record
// with its permission tables resolved. A second launch never builds it. (Heap use per build:
// run under heaptrack with --benchmark_filter=build_record.)
void build_record(benchmark::State& state) {
  for (auto _ : state) {
    auto built = mirel::generated::build_configuration();
    benchmark::DoNotOptimize(built);
  }
}
BENCHMARK(build_record);

}  // namespace

BENCHMARK_MAIN();
