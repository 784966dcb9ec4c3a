// Page→host requests: decode, judge, route to a service, answer.
#pragma once

#include <string>
#include <string_view>

#include "toolkit/callback.hpp"

namespace mirel::toolkit {

class app;
class window;

// Largest request body and deepest nesting a page may send; beyond them the request is rejected
// before it is decoded.
inline constexpr std::size_t max_request_bytes = 8 * 1024 * 1024;
inline constexpr int max_request_depth = 64;

// Which document of a window sent a page request, as its backend knows it.
enum class request_sender {
  page,        // the document the window shows
  error_page,  // the shell's own error page
};

// What a request from the shell's error page is answered: it has no route to the host, whatever
// the page bridge in it sends, and like every refusal the page sees it as a rejected request.
inline constexpr std::string_view error_page_refusal = "request rejected: error page";

// Handles one request from the top-level document of `source`. `page_address` is the address of
// the document that sent it, as the relay read it. `answer` receives the reply text for the relay
// exactly once:
// {"id":n,"ok":true,"value":...} or {"id":n,"ok":false,"error":"..."}.
void route_page_request(app& application, window& source, request_sender from,
                        std::string_view page_address, std::string_view body, page_answer answer);

// Nesting depth of a JSON text, counting brackets outside strings; stops counting past `limit`.
int json_depth(std::string_view text, int limit);

}  // namespace mirel::toolkit
