// The address a window record opens.
#include "toolkit/config.hpp"

namespace mirel::toolkit {

// Yields the front-end address unchanged for the exact default string, and otherwise parses the
// text, turning a failure into an error that quotes it.
result<url> window_address(const window_config& window, const build_settings& build) {
  if (window.url == "index.html") return build.front_end_url;
  auto resolved = url::parse(window.url, &build.front_end_url);
  if (!resolved) return make_error("window address \"" + window.url + "\" does not resolve");
  return std::move(*resolved);
}

}  // namespace mirel::toolkit
