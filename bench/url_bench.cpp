// URL parser throughput: every urltestdata.json input (with its base) and a corpus of realistic
// URLs, reported as nanoseconds per URL so the figures compare with url_bench_node.js.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "url/url.hpp"

namespace {

struct input {
  std::string text;
  std::optional<std::string> base;
};

std::vector<input> load_conformance(const char* path) {
  std::ifstream in(path);
  std::vector<input> out;
  for (const auto& c : nlohmann::json::parse(in)) {
    if (!c.is_object()) continue;
    input i{c["input"].get<std::string>(), std::nullopt};
    if (c["base"].is_string()) i.base = c["base"].get<std::string>();
    out.push_back(std::move(i));
  }
  return out;
}

// One URL a line; "\n", "\t" and "\\" inside a URL are written escaped by url_corpus.py.
std::vector<input> load_corpus(const char* path) {
  std::ifstream in(path);
  std::vector<input> out;
  for (std::string line; std::getline(in, line);) {
    std::string text;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) {
        const char e = line[++i];
        text += e == 'n' ? '\n' : e == 't' ? '\t' : e;
      } else {
        text += line[i];
      }
    }
    out.push_back({std::move(text), std::nullopt});
  }
  return out;
}

void parse_all(benchmark::State& state, const std::vector<input>& inputs) {
  std::size_t parsed = 0;
  for (auto _ : state) {
    for (const auto& i : inputs) {
      const auto u = i.base ? mirel::url::parse(i.text, *i.base) : mirel::url::parse(i.text);
      if (u) parsed += u->href().size();
      benchmark::DoNotOptimize(parsed);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * inputs.size()));
  // Time per iteration divided by this gives the time per URL (url_bench.sh does that).
  state.counters["urls"] = static_cast<double>(inputs.size());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s [benchmark flags] URLTESTDATA_JSON CORPUS_TXT\n", argv[0]);
    return 2;
  }
  static const auto conformance = load_conformance(argv[1]);
  static const auto corpus = load_corpus(argv[2]);
  benchmark::RegisterBenchmark("url_parse/urltestdata",
                               [](benchmark::State& s) { parse_all(s, conformance); });
  benchmark::RegisterBenchmark("url_parse/corpus",
                               [](benchmark::State& s) { parse_all(s, corpus); });
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
