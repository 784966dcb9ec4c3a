// Fuzz target for the URL parser: any bytes give a URL or a failure, a URL's href parses back to
// itself, and a domain converts to the same ASCII label by label as through ICU's whole-domain
// call.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "url/url.hpp"
#include "url/url_detail.hpp"

namespace {

void check_round_trip(const mirel::url& u) {
  const auto again = mirel::url::parse(u.href());
  if (!again || again->href() != u.href()) {
    std::fprintf(stderr, "href does not parse back to itself: <%s> -> <%s>\n", u.href().c_str(),
                 again ? again->href().c_str() : "(failure)");
    std::abort();
  }
  // Every accessor stays inside the buffer (ASan checks the views).
  volatile std::size_t sink = u.origin().size() + u.protocol().size() + u.username().size() +
                              u.password().size() + u.host().size() + u.hostname().size() +
                              u.port().size() + u.pathname().size() + u.search().size() +
                              u.hash().size() + u.query().value_or("").size() +
                              u.fragment().value_or("").size();
  (void)sink;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (const auto u = mirel::url::parse(input)) check_round_trip(*u);

  // Relative resolution: the bytes before the first 0x01 are the base.
  if (const std::size_t split = input.find('\x01'); split != std::string_view::npos) {
    if (const auto base = mirel::url::parse(input.substr(0, split))) {
      if (const auto u = mirel::url::parse(input.substr(split + 1), &*base)) check_round_trip(*u);
    }
  }

  (void)mirel::parse_host(input, (size & 1) != 0);

  // Domains go through ICU label by label; ICU's whole-domain call must agree on every input.
  std::string per_label, whole;
  const bool per_label_ok = mirel::url_detail::idna_to_ascii(input, per_label);
  const bool whole_ok = mirel::url_detail::idna_to_ascii_whole_domain(input, whole);
  if (per_label_ok != whole_ok || (per_label_ok && per_label != whole)) {
    std::fprintf(stderr, "label-by-label <%s> differs from whole-domain <%s>\n",
                 per_label_ok ? per_label.c_str() : "(failure)",
                 whole_ok ? whole.c_str() : "(failure)");
    std::abort();
  }
  return 0;
}
