// The shell's own page for a load that failed: built into the program, never fetched.
#pragma once

#include <string>
#include <string_view>

namespace mirel::toolkit {

enum class failure_kind {
  unreachable,       // no network, name not found, connection refused or timed out
  untrusted,         // the server's certificate did not verify
  server_error,      // the server answered with a 5xx status
  process_ended,     // the page's process ended and keeps ending; a reload is on its way
  process_given_up,  // it ended more often than reloads are allowed: none until the user asks
};

// The page's text for `kind`: `host` is the host that failed, `detail` the error as the network
// layer gave it, `retry` the address "Try again" opens. Every value is escaped for HTML.
std::string error_page_html(failure_kind kind, std::string_view host, std::string_view detail,
                            std::string_view retry);

}  // namespace mirel::toolkit
