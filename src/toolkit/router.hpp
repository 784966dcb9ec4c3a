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

// Handles one request from the top-level document of `source`. `page_address` is the address of
// the document that sent it, as the relay read it. `answer` receives the reply text for the relay
// exactly once:
// {"id":n,"ok":true,"value":...} or {"id":n,"ok":false,"error":"..."}.
void route_page_request(app& application, window& source, std::string_view page_address,
                        std::string_view body, page_answer answer);

// Nesting depth of a JSON text, counting brackets outside strings; stops counting past `limit`.
int json_depth(std::string_view text, int limit);

}  // namespace mirel::toolkit
