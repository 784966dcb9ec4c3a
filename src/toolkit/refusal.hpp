// The stderr line for something of a page's that the shell refused. Every backend writes it from
// here, so a refusal reads the same whichever webview the page asked.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mirel::toolkit {

// What was refused, as the line names it.
enum class refused_thing { dialog, print_request, download, new_window };

// "mirel: <thing> refused (<reason>)", then ": <address>" when the refusal is about one; no
// newline.
std::string refusal_line(refused_thing thing, std::string_view reason,
                         std::optional<std::string_view> address = std::nullopt);

// Writes refusal_line and a newline to stderr at once: the line is all a user or a test learns
// of the refusal, and it must not wait in a buffer behind a crash.
void report_refusal(refused_thing thing, std::string_view reason,
                    std::optional<std::string_view> address = std::nullopt);

}  // namespace mirel::toolkit
