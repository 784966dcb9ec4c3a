// Host parsing time per label, from 1 to 100,000 non-ASCII labels: flat when the cost is linear.
// Beside it, ICU's whole-domain call over the same names, whose time per label grows with the
// label count.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "url/url.hpp"
#include "url/url_detail.hpp"

namespace {

// n labels, alternating a Latin and a Hebrew one so the bidi rule spans the whole name.
std::string host_of(std::int64_t labels) {
  std::string host;
  for (std::int64_t i = 0; i < labels; ++i) {
    if (i != 0) host += '.';
    host += i % 2 == 0 ? "b\xC3\xBC"
                         "cher"
                       : "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";  // bücher, שלום
  }
  return host;
}

void per_label_rate(benchmark::State& state) {
  // Time per label: the inverse of labels per second.
  state.counters["per_label"] = benchmark::Counter(
      static_cast<double>(state.range(0)),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void host_parse(benchmark::State& state) {
  const std::string host = host_of(state.range(0));
  for (auto _ : state) {
    auto parsed = mirel::parse_host(host, false);
    if (!parsed) state.SkipWithError("the host did not parse");
    benchmark::DoNotOptimize(parsed);
  }
  per_label_rate(state);
}

void whole_domain_call(benchmark::State& state) {
  const std::string host = host_of(state.range(0));
  for (auto _ : state) {
    std::string out;
    if (!mirel::url_detail::idna_to_ascii_whole_domain(host, out))
      state.SkipWithError("the host did not convert");
    benchmark::DoNotOptimize(out);
  }
  per_label_rate(state);
}

}  // namespace

BENCHMARK(host_parse)->RangeMultiplier(10)->Range(1, 100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(whole_domain_call)->RangeMultiplier(10)->Range(1, 100000)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
