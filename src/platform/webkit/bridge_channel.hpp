// The page bridge's channel between the web process and the window: what the shell's web-process
// extension gives the page, and the user messages it exchanges with the UI process.
#pragma once

#include <string_view>

namespace mirel::webkit {

// The function the extension puts on a top-level document's window before any script of the
// document runs: channel(request_text, on_answer). The page-side bridge takes it and removes it at
// document start, so no later script of the page finds it.
inline constexpr std::string_view bridge_channel_global = "__MIREL_HOST_CHANNEL__";

// Page -> window: "(sbs)", the address of the document that asked (read by the web process, never
// by a page script), whether that document is the top-level one, and the request text.
inline constexpr std::string_view bridge_request_message = "mirel-request";
inline constexpr std::string_view bridge_request_format = "(sbs)";
// Window -> page, the reply to one request message: "(s)", the answer text, which goes to the one
// caller that sent the request.
inline constexpr std::string_view bridge_answer_message = "mirel-answer";
inline constexpr std::string_view bridge_answer_format = "(s)";
// Window -> page, a request refused before it reached the host: "(s)", why. The page's promise
// stays unsettled, as for a request a relay dropped.
inline constexpr std::string_view bridge_refusal_message = "mirel-refused";

// The extension's file in its folder; the folder holds nothing else, as WebKit loads every module
// it finds there.
inline constexpr std::string_view bridge_extension_folder = "web-extensions";
inline constexpr std::string_view bridge_extension_file = "libmirel-bridge.so";

}  // namespace mirel::webkit
