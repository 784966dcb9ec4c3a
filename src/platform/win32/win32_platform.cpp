// The Windows platform parts: the process's command line, the factories the services and the
// toolkit name, and the window backend.
#include "platform/win32/win32_platform.hpp"

#include <windows.h>

#include <shellapi.h>

#include <cstdio>

#include "platform/win32/wide.hpp"
#include "toolkit/app.hpp"

namespace mirel::win32 {

std::vector<std::string> command_line() {
  int count = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 0; argv && i < count; ++i) args.push_back(to_utf8(argv[i]));
  if (argv) ::LocalFree(argv);
  return args;
}

namespace {

// A GUI program starts without a console: when none was handed to it, borrow the parent's, so a
// start-up failure reaches the terminal that started it.
void attach_parent_console() {
  const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
  if (error && error != INVALID_HANDLE_VALUE) return;
  if (!::AttachConsole(ATTACH_PARENT_PROCESS)) return;
  std::freopen("CONOUT$", "w", stderr);
  std::freopen("CONOUT$", "w", stdout);
}

}  // namespace

}  // namespace mirel::win32

namespace mirel::toolkit {

platform_parts default_platform() {
  win32::attach_parent_console();
  platform_parts parts;
  parts.loop = make_event_loop();
  parts.args = win32::command_line();
  parts.load_backend = &load_window_backend;
  return parts;
}

result<std::unique_ptr<window_backend>> load_window_backend(const configuration& config) {
  return win32::load_webview2_backend(config);
}

}  // namespace mirel::toolkit

namespace mirel::services {

std::unique_ptr<instance_channel> make_instance_channel() {
  return win32::make_pipe_instance_channel();
}
std::unique_ptr<url_opener> make_url_opener() { return win32::make_shell_url_opener(); }
std::unique_ptr<scheme_registrar> make_scheme_registrar() {
  return win32::make_registry_scheme_registrar(L"Software\\Classes");
}
std::unique_ptr<notifier> make_notifier() { return win32::make_balloon_notifier(); }

}  // namespace mirel::services
