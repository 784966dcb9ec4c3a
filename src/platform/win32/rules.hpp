// The Windows backend's decisions that need no system call, kept apart so that tests can table
// them: object names, the registry's command line, which addresses go to the browser, flash flags.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "toolkit/window.hpp"

namespace mirel::win32 {

// The names by which instances of one user find each other in one session. `user` is the user's
// SID as text (S-1-5-21-...), which no other account shares, and `session` the logon session's
// id. The mutex lives in the session's own namespace ("Local\"); pipe names are machine-wide, so
// the pipe's name carries both, and the pipe's security and the hand-over's check of the server
// (not the name) keep other accounts out.
struct instance_names {
  std::wstring mutex;
  std::wstring pipe;
};
result<instance_names> make_instance_names(std::string_view app_id, std::string_view user,
                                           DWORD session);

// A later launch's command line and working directory, as one message on the pipe.
std::string encode_launch(const std::vector<std::string>& args, std::string_view cwd);
struct launch_message {
  std::vector<std::string> args;
  std::string cwd;
};
result<launch_message> decode_launch(std::string_view text);
// Larger hand-overs are refused, and the running instance reads no more than this from a client.
// A real launch stays far below it: a command line and a working directory are each at most 32767
// UTF-16 units, and each unit takes at most 6 bytes in the message (a control character's JSON
// escape), 393,204 bytes together with room for the message's own syntax.
inline constexpr std::size_t max_launch_message = 512 * 1024;

// What a later launch knows of a process from its token: the account, the mandatory integrity
// level (the label SID's last part: 0x1000 low, 0x2000 medium, 0x3000 high, 0x4000 system) and
// whether it runs in an AppContainer.
struct token_facts {
  std::string user;
  DWORD integrity = 0;
  bool app_container = false;
  bool operator==(const token_facts&) const = default;
};
// Whom a later launch may give its command line to. A process of the same account that runs
// sandboxed (a lower integrity level, an AppContainer) could otherwise take the name first and
// catch every link: the mutex and pipe names are the account's, not the integrity level's.
enum class pipe_server_verdict { trusted, another_account, lower_integrity, app_container };
pipe_server_verdict judge_pipe_server(const token_facts& server, const token_facts& self);

// A URL scheme name as RFC 3986 allows it, which also keeps it to one registry key name.
bool is_valid_scheme(std::string_view scheme);
// The value of HKCU\Software\Classes\<scheme>\shell\open\command: the quoted program path and the
// quoted link. Refuses a path that such a line cannot carry unchanged: not absolute, a double
// quote or a control character in it, a trailing backslash (it would escape the closing quote), or
// a "%" (the shell substitutes %1, %L, %* and the like anywhere in the line).
result<std::wstring> scheme_command_line(std::wstring_view executable);

// Only web addresses go to the default browser on Windows: ShellExecuteEx would start whatever
// program claims any other scheme, and mail or telephone links are not the page's to open here.
bool is_browser_scheme(std::string_view href);

struct flash_request {
  DWORD flags = 0;
  UINT count = 0;
};
// Critical flashes caption and taskbar button until the window comes to the front; informational
// flashes the taskbar button once.
flash_request flash_for(toolkit::attention_type type);

}  // namespace mirel::win32
