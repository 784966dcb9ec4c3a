// The running shell, found by what another program cannot fake: the shell's window class alone is
// anyone's to register, so a window counts only when the process behind it runs the installed
// program's very file, and only while this user's instance mutex exists at all.
#include <windows.h>

#include <sddl.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/win32/handle.hpp"
#include "platform/win32/rules.hpp"
#include "platform/win32/wide.hpp"
#include "setup_helper/setup_helper.hpp"

namespace mirel::setup {

namespace {

using win32::local_ptr;
using win32::unique_handle;

constexpr wchar_t shell_window_class[] = L"mirel.window";

struct file_identity {
  DWORD volume = 0;
  DWORD high = 0;
  DWORD low = 0;
  bool operator==(const file_identity&) const = default;
};

bool identify(const std::wstring& path, file_identity& out) {
  // No access asked for: a running program's image can still be opened this way.
  const unique_handle file(
      ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!file || !::GetFileInformationByHandle(file.get(), &info)) return false;
  out = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
  return true;
}

std::wstring full_path(const std::wstring& path) {
  const DWORD n = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::wstring out(n, L'\0');
  const DWORD written = ::GetFullPathNameW(path.c_str(), n, out.data(), nullptr);
  out.resize(written < n ? written : 0);
  return out.empty() ? path : out;
}

bool user_sid(std::string& out) {
  unique_handle token;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.out())) return false;
  DWORD size = 0;
  ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (size == 0 || !::GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size))
    return false;
  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text))
    return false;
  const local_ptr<wchar_t> owned(text);
  out = win32::to_utf8(text);
  return true;
}

// Whether a shell of this user may run in this session: its instance mutex exists. Another
// program may hold that name too, so this only rules out; the image check below decides.
bool instance_mutex_exists(std::string_view app_id) {
  std::string sid;
  DWORD session = 0;
  if (!user_sid(sid) || !::ProcessIdToSessionId(::GetCurrentProcessId(), &session)) return true;
  const auto names = win32::make_instance_names(app_id, sid, session);
  if (!names) return true;
  const unique_handle mutex(::OpenMutexW(SYNCHRONIZE, FALSE, names->mutex.c_str()));
  return mutex || ::GetLastError() != ERROR_FILE_NOT_FOUND;
}

struct shell_process {
  DWORD pid = 0;
  unique_handle process;
  std::vector<HWND> windows;
};

struct search {
  file_identity program;
  std::vector<shell_process> found;
};

bool runs_program(HANDLE process, const file_identity& program) {
  std::wstring image(32768, L'\0');
  DWORD size = static_cast<DWORD>(image.size());
  if (!::QueryFullProcessImageNameW(process, 0, image.data(), &size)) return false;
  image.resize(size);
  file_identity running;
  return identify(image, running) && running == program;
}

BOOL CALLBACK visit_window(HWND window, LPARAM context) {
  auto& s = *reinterpret_cast<search*>(context);
  wchar_t name[64] = {};
  if (::GetClassNameW(window, name, 64) == 0 || std::wstring_view(name) != shell_window_class)
    return TRUE;
  DWORD pid = 0;
  ::GetWindowThreadProcessId(window, &pid);
  for (auto& p : s.found)
    if (p.pid == pid) {
      p.windows.push_back(window);
      return TRUE;
    }
  unique_handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pid));
  if (process && runs_program(process.get(), s.program))
    s.found.push_back({pid, std::move(process), {window}});
  return TRUE;
}

}  // namespace

bool same_path(const std::wstring& a, const std::wstring& b) {
  file_identity ia, ib;
  if (identify(a, ia) && identify(b, ib)) return ia == ib;
  const std::wstring fa = full_path(a), fb = full_path(b);
  return ::CompareStringOrdinal(fa.c_str(), static_cast<int>(fa.size()), fb.c_str(),
                                static_cast<int>(fb.size()), TRUE) == CSTR_EQUAL;
}

int close_running_shell(const std::wstring& program, std::string_view app_id, DWORD wait) {
  search s;
  // Nothing is installed there yet, so nothing runs from it.
  if (!identify(program, s.program)) return 0;
  if (!instance_mutex_exists(app_id)) return 0;
  ::EnumWindows(visit_window, reinterpret_cast<LPARAM>(&s));
  if (s.found.empty()) return 0;
  std::vector<HANDLE> processes;
  for (const auto& p : s.found) {
    for (HWND window : p.windows) ::PostMessageW(window, WM_CLOSE, 0, 0);
    processes.push_back(p.process.get());
  }
  // The process, not its window, holds the files: wait for it to end.
  const DWORD done =
      ::WaitForMultipleObjects(static_cast<DWORD>(processes.size()), processes.data(), TRUE, wait);
  if (done < WAIT_OBJECT_0 + processes.size()) {
    std::printf("The running shell was asked to close, and has ended.\n");
    return 0;
  }
  std::fprintf(stderr, "setup_helper: the running shell did not close\n");
  return 1;
}

}  // namespace mirel::setup
