/*
 * Checks and conversions on plain values, with no state kept between calls, so they can run in any
 * order. The functions that can fail refuse the whole input with an error, so a caller gets no
 * half-built name, message or command line. The launch encoder and decoder are a pair joined by
 * the keys "args" and "cwd", and the two character tests at the top serve both object names and
 * URL schemes.
 */
#include "platform/win32/rules.hpp"

#include <nlohmann/json.hpp>

namespace mirel::win32 {

namespace {

// Plain ranges do not depend on the C locale and stay defined for negative char values, unlike
// isalpha.
bool ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Widens char by char without decoding, which is right for ASCII alone; a UTF-8 sequence would
// turn into several wrong characters. Check the text first.
std::wstring widen_ascii(std::string_view text) { return std::wstring(text.begin(), text.end()); }

}  // namespace

result<instance_names> make_instance_names(std::string_view app_id, std::string_view user,
                                           DWORD session) {
  const auto plain = [](std::string_view s, bool allow_dash) {
    if (s.empty() || s.size() > 128) return false;
    // A backslash must not pass: it separates namespaces in a mutex name and is not allowed in the
    // pipe's own part.
    for (char c : s)
      if (!(ascii_alpha(c) || ascii_digit(c) || c == '.' || (allow_dash && c == '-'))) return false;
    return true;
  };
  if (!plain(app_id, true)) return make_error("the application identifier cannot name objects");
  if (!plain(user, true)) return make_error("the user's identity cannot name objects");
  // For "org.demo", "S-1-5-21-7" and session 2 the base is "org.demo.S-1-5-21-7.2", and the pipe
  // becomes "\\.\pipe\org.demo.S-1-5-21-7.2.launch".
  const std::wstring base =
      widen_ascii(app_id) + L"." + widen_ascii(user) + L"." + std::to_wstring(session);
  return instance_names{L"Local\\" + base + L".instance", L"\\\\.\\pipe\\" + base + L".launch"};
}

pipe_server_verdict judge_pipe_server(const token_facts& server, const token_facts& self) {
  // An empty user matches nothing, so two tokens without a user do not count as the same account.
  if (server.user.empty() || server.user != self.user) return pipe_server_verdict::another_account;
  if (server.app_container) return pipe_server_verdict::app_container;
  // Equal or higher passes: a medium launcher (0x2000) accepts a high server (0x3000) but not a
  // low one (0x1000).
  if (server.integrity < self.integrity) return pipe_server_verdict::lower_integrity;
  return pipe_server_verdict::trusted;
}

std::string encode_launch(const std::vector<std::string>& args, std::string_view cwd) {
  nlohmann::json message = {{"args", args}, {"cwd", std::string(cwd)}};
  // Bytes that are not UTF-8 become U+FFFD; the default handler would throw instead.
  return message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

result<launch_message> decode_launch(std::string_view text) {
  if (text.size() > max_launch_message) return make_error("launch message too large");
  // With exceptions turned off, a syntax error comes back as a discarded value, tested next.
  const auto message = nlohmann::json::parse(text, nullptr, false);
  if (message.is_discarded() || !message.is_object()) return make_error("malformed launch message");
  const auto args = message.find("args");
  const auto cwd = message.find("cwd");
  // The end tests must come before the dereferences. Additional keys are ignored, and an empty
  // array is accepted.
  if (args == message.end() || !args->is_array() || cwd == message.end() || !cwd->is_string())
    return make_error("malformed launch message");
  launch_message out;
  for (const auto& a : *args) {
    if (!a.is_string()) return make_error("malformed launch message");
    out.args.push_back(a.get<std::string>());
  }
  out.cwd = cwd->get<std::string>();
  return out;
}

bool is_valid_scheme(std::string_view scheme) {
  if (scheme.empty() || scheme.size() > 64 || !ascii_alpha(scheme.front())) return false;
  for (char c : scheme)
    if (!(ascii_alpha(c) || ascii_digit(c) || c == '+' || c == '-' || c == '.')) return false;
  return true;
}

result<std::wstring> scheme_command_line(std::wstring_view executable) {
  // The length test guards the indexing. "C:\a.exe" passes; "C:a.exe" and "C:/a.exe" do not.
  const bool drive_absolute = executable.size() >= 3 &&
                              ((executable[0] >= L'A' && executable[0] <= L'Z') ||
                               (executable[0] >= L'a' && executable[0] <= L'z')) &&
                              executable[1] == L':' && executable[2] == L'\\';
  const bool unc = executable.starts_with(L"\\\\");
  if (!drive_absolute && !unc) return make_error("the program path is not absolute");
  // back() needs a non-empty path, which both accepted forms guarantee.
  if (executable.back() == L'\\') return make_error("the program path ends with a backslash");
  for (wchar_t c : executable) {
    if (c < 0x20 || c == 0x7f) return make_error("the program path holds a control character");
    if (c == L'"') return make_error("the program path holds a double quote");
    if (c == L'%') return make_error("the program path holds a percent sign");
  }
  return L"\"" + std::wstring(executable) + L"\" \"%1\"";
}

bool is_browser_scheme(std::string_view href) {
  const auto colon = href.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme(href.substr(0, colon));
  for (char& c : scheme)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return scheme == "https" || scheme == "http";
}

flash_request flash_for(toolkit::attention_type type) {
  if (type == toolkit::attention_type::critical) return {FLASHW_ALL | FLASHW_TIMERNOFG, 0};
  return {FLASHW_TRAY, 1};
}

}  // namespace mirel::win32
