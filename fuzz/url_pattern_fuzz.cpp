// Fuzz target for URL patterns: any bytes split into a pattern and an input construct a pattern
// or an error, matching never crashes, and the pre-parsed fast path agrees with string matching.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "url/url.hpp"
#include "url/url_pattern.hpp"

namespace {

void exercise(const mirel::url_pattern& pattern, const std::string& input) {
  volatile std::size_t sink = pattern.protocol().size() + pattern.username().size() +
                              pattern.password().size() + pattern.hostname().size() +
                              pattern.port().size() + pattern.pathname().size() +
                              pattern.search().size() + pattern.hash().size();
  (void)sink;
  (void)pattern.has_regexp_groups();
  const bool by_string = pattern.test(input);
  const auto found = pattern.exec(input);
  if (by_string != found.has_value()) {
    std::fprintf(stderr, "test and exec disagree on <%s>\n", input.c_str());
    std::abort();
  }
  (void)pattern.test(input, std::string_view("https://base.example/dir/"));
  mirel::url_pattern_init init;
  init.pathname = input;
  init.hostname = input;
  (void)pattern.exec(init);
  if (const auto parsed = mirel::url::parse(input)) {
    if (pattern.test(*parsed) != by_string) {
      std::fprintf(stderr, "pre-parsed test disagrees with string test on <%s>\n", input.c_str());
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The first NUL separates the pattern from the input; without one, split in the middle.
  std::size_t split = bytes.find('\0');
  std::size_t rest = split + 1;
  if (split == std::string_view::npos) rest = split = size / 2;
  const std::string pattern_text(bytes.substr(0, split));
  const std::string input(bytes.substr(rest));

  if (auto p = mirel::url_pattern::create(pattern_text); p.ok()) exercise(p.value(), input);
  if (auto p = mirel::url_pattern::create(pattern_text, std::string_view("https://a.example/x/"));
      p.ok())
    exercise(p.value(), input);
  if (auto p = mirel::parse_remote_pattern(pattern_text); p.ok()) exercise(p.value(), input);
  mirel::url_pattern_init init;
  init.pathname = pattern_text;
  init.search = pattern_text;
  mirel::url_pattern_options ignore_case;
  ignore_case.ignore_case = true;
  if (auto p = mirel::url_pattern::create(init, ignore_case); p.ok()) exercise(p.value(), input);
  return 0;
}
