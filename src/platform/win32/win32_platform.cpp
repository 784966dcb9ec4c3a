// The Windows platform's bundle, and what the process knows of itself: its command line, program
// file and working directory, and threads with a stack of a given size.
#include "platform/win32/win32_platform.hpp"

#include <windows.h>

#include <objbase.h>
#include <process.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "generated/shell_constants.hpp"
#include "platform/platform.hpp"
#include "platform/win32/handle.hpp"
#include "platform/win32/system_library.hpp"
#include "platform/win32/toast_notifier.hpp"
#include "platform/win32/wide.hpp"

namespace mirel::win32 {

namespace {

// The process's command line in UTF-8, program path first, split as the C runtime splits it.
std::vector<std::string> command_line() {
  int count = 0;
  const local_ptr<wchar_t*> argv(::CommandLineToArgvW(::GetCommandLineW(), &count));
  std::vector<std::string> args;
  for (int i = 0; argv && i < count; ++i) args.push_back(to_utf8(argv.get()[i]));
  return args;
}

// This program's path and the working directory in UTF-8; empty when they cannot be read.
std::string own_executable() { return to_utf8(module_path()); }

std::string current_directory() {
  const DWORD size = ::GetCurrentDirectoryW(0, nullptr);
  if (size == 0) return {};
  std::wstring buffer(size, L'\0');
  const DWORD written = ::GetCurrentDirectoryW(size, buffer.data());
  if (written == 0 || written >= size) return {};
  buffer.resize(written);
  return to_utf8(buffer);
}

struct thread_job {
  std::wstring name;
  const std::function<void()>* job;
};

unsigned __stdcall run_job(void* p) {
  auto* t = static_cast<thread_job*>(p);
  // Named where the system can (Windows 10 1607 and later); debuggers show it.
  using set_description_fn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  const auto set_description = reinterpret_cast<set_description_fn>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (set_description) set_description(::GetCurrentThread(), t->name.c_str());
  (*t->job)();
  return 0;
}

// %LOCALAPPDATA%: per user, never roamed; empty when the system cannot say.
std::filesystem::path local_app_data() {
  co_text base;  // given back even when the call fails
  const HRESULT hr =
      ::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, base.out());
  std::filesystem::path folder;
  if (SUCCEEDED(hr) && base) folder = base.get();
  return folder;
}

// A GUI program starts without a console: when none was handed to it, borrow the parent's, so a
// start-up failure reaches the terminal that started it.
void attach_parent_console() {
  const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
  if (error && error != INVALID_HANDLE_VALUE) return;
  if (!::AttachConsole(ATTACH_PARENT_PROCESS)) return;
  std::freopen("CONOUT$", "w", stderr);
  std::freopen("CONOUT$", "w", stdout);
}

// Runs `job` on a new thread with a stack of `stack_bytes` named `name`, and waits for it.
result<void> run_on_thread(std::size_t stack_bytes, std::string_view name,
                           const std::function<void()>& job) {
  thread_job t{to_wide(name), &job};
  const auto handle = ::_beginthreadex(nullptr, static_cast<unsigned>(stack_bytes), &run_job, &t,
                                       STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (handle == 0) return make_error(std::strerror(errno), error_kind::thread_start);
  const unique_handle thread(reinterpret_cast<HANDLE>(handle));
  ::WaitForSingleObject(thread.get(), INFINITE);
  return {};
}

}  // namespace

}  // namespace mirel::win32

namespace mirel::platform {

// The command line comes from the system in UTF-16 rather than from argv, which holds it in the
// ANSI code page and loses what that cannot spell.
bundle make_platform(int, char**) {
  // First: every DLL loaded by name from here on (ours and the system's own) comes from the
  // system folder, not from beside the program.
  win32::search_dlls_in_the_system_folder_only();
  win32::attach_parent_console();
  // The identifier the Start-menu shortcut carries: toasts are shown under it, and the taskbar
  // groups the window with the pinned shortcut.
  const std::wstring app_id = win32::to_wide(generated::identifier);
  ::SetCurrentProcessExplicitAppUserModelID(app_id.c_str());
  bundle b;
  b.loop = win32::make_win32_event_loop();
  b.load_window_backend = [](const toolkit::storage_folders& s) {
    return win32::load_webview2_backend(s);
  };
  b.instance_channel = win32::make_pipe_instance_channel();
  b.url_opener = win32::make_shell_url_opener();
  // Without a loop the application refuses to build, before any notification.
  if (b.loop)
    b.notifier = win32::make_toast_notifier(app_id, *b.loop, &win32::make_balloon_notifier);
  b.scheme_registrar = win32::make_registry_scheme_registrar(L"Software\\Classes");
  b.run_on_thread = &win32::run_on_thread;
  b.args = win32::command_line();
  b.executable = win32::own_executable();
  b.working_directory = win32::current_directory();
  // WebView2 keeps data and cache in one folder.
  b.data_home = b.cache_home = win32::local_app_data();
  return b;
}

}  // namespace mirel::platform
