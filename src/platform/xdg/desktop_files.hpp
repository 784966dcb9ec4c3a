// The text of the per-user URL-handler desktop entry and of mimeapps.list edits, with no file
// access.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace mirel::xdg {

// The per-user entry has a name of its own so that it never hides the installed
// io.quorvane.desktop.desktop (a same-named file in the user's data dir would shadow it).
inline constexpr std::string_view handler_desktop_id = "io.quorvane.desktop.url-handler.desktop";
inline constexpr std::string_view handler_name = "mirel";

// "x-scheme-handler/" + scheme.
std::string scheme_mime_type(std::string_view scheme);

// One Exec argument that a desktop-entry launcher turns back into exactly `argument`: double
// quotes, a backslash before " ` $ and \, "%%" for "%", then the backslash doubling that every
// string value of a desktop file gets. Refuses control characters (a newline cannot be written in
// a value) and invalid UTF-8.
result<std::string> exec_argument(std::string_view argument);

// The whole entry: NoDisplay, Name, Type, MimeType for every scheme, and an Exec that runs
// `executable` (an absolute path) with the link as its only argument.
result<std::string> url_handler_entry(std::string_view executable,
                                      const std::vector<std::string>& schemes);

// The schemes an entry's MimeType key hands to it (x-scheme-handler/<scheme> items), in order.
std::vector<std::string> entry_schemes(std::string_view entry_text);

// mimeapps.list with `desktop_id` as the default application of `mime_type`, first among its added
// associations, and out of its removed associations. Every other line is kept as it was.
std::string with_default_handler(std::string_view mimeapps, std::string_view mime_type,
                                 std::string_view desktop_id);

// mimeapps.list without `desktop_id` for `mime_type`: its default line (only when it names
// `desktop_id`) and its item in the added associations. Every other line is kept as it was.
std::string without_handler(std::string_view mimeapps, std::string_view mime_type,
                            std::string_view desktop_id);

// A desktop-specific list (<desktop>-mimeapps.list) with `desktop_id` as the default application
// of `mime_type`. Such a list may only hold defaults, so no association groups are added. Every
// other line is kept as it was.
std::string with_desktop_default(std::string_view mimeapps, std::string_view mime_type,
                                 std::string_view desktop_id);

// The default applications a list names for `mime_type`, in order; nullopt when it names none.
std::optional<std::vector<std::string>> default_handlers(std::string_view mimeapps,
                                                         std::string_view mime_type);

// The names of the desktop-specific lists for $XDG_CURRENT_DESKTOP (colon-separated desktops,
// most specific first), in the order they are consulted: "<desktop>-mimeapps.list" with the name
// lower-cased, as the desktop's own lookup reads them. Empty parts are skipped.
std::vector<std::string> desktop_list_names(std::string_view current_desktops);

// Whether mimeapps.list names `desktop_id` as the default application of `mime_type`.
bool is_default_handler(std::string_view mimeapps, std::string_view mime_type,
                        std::string_view desktop_id);

}  // namespace mirel::xdg
