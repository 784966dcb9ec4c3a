// The text of the per-user URL-handler desktop entry and of mimeapps.list edits, with no file
// access.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "generated/shell_constants.hpp"

namespace mirel::xdg {

// The per-user entry has a name of its own so that it never hides the installed
// <identifier>.desktop (a same-named file in the user's data dir would shadow it).
inline constexpr std::string_view handler_desktop_id = generated::url_handler_desktop_id;
inline constexpr std::string_view handler_name = generated::product_name;

// The installed package's entry, <identifier>.desktop, which names the same schemes.
std::string installed_desktop_id();

// "x-scheme-handler/" + scheme.
std::string scheme_mime_type(std::string_view scheme);

// Whether the desktop-entry rules make `argument` one that must be quoted in Exec: it holds a
// reserved character (white space, " ' \\ > < ~ | & ; $ * ? # ` ( )).
bool needs_quoting(std::string_view argument);

// Whether every launcher that reads the entry starts the program at `path` as it is: GIO and the
// desktop portal, which follow the desktop-entry rules, and xdg-utils 1.1.3, which takes the first
// word of Exec as written, quotes and all, and lets the shell expand it. So an absolute path of
// valid UTF-8 with nothing a shell splits or expands: no reserved character, no "[" or "]", no
// control character, and no "%", which GLib 2.74 looks up still escaped.
bool plain_program_path(std::string_view path);

// One Exec argument that a desktop-entry launcher turns back into exactly `argument`, quoted only
// when the rules require it: then double quotes, a backslash before " ` $ and \\, and the
// backslash doubling that every string value of a desktop file gets. "%" is always written "%%".
// Refuses control characters (a newline cannot be written in a value) and invalid UTF-8.
result<std::string> exec_argument(std::string_view argument);

// The whole entry: NoDisplay, Name, Type, MimeType for every scheme, and an Exec that runs
// `executable` (an absolute path) with the link as its only argument. Only a plain path
// (plain_program_path) is started by every launcher; the registrar hands this one a link to the
// program when the program's own path is not plain.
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

// mimeapps.list with `desktop_id` among the removed associations of `mime_type`: the desktop
// then neither offers nor picks that entry for the type, while it stays in menus. Every other line
// is kept as it was.
std::string with_removed_association(std::string_view mimeapps, std::string_view mime_type,
                                     std::string_view desktop_id);

// mimeapps.list without `desktop_id` among the removed associations of `mime_type`. Every other
// line is kept as it was.
std::string without_removed_association(std::string_view mimeapps, std::string_view mime_type,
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
