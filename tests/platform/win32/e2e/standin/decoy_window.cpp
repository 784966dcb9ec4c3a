// A program of the installer's tests that poses as the running shell: it registers the shell's
// window class, shows a window of it and, when given the application identifier, also holds the
// instance mutex the shell of this user would hold.
//   decoy_window ignore|honour [APP_ID]
// With "ignore" it stays through WM_CLOSE; with "honour" it ends on it. It writes "ready" to its
// standard output once its window is up, and "closed" when a WM_CLOSE came.
#include <windows.h>

#include <sddl.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/win32/handle.hpp"
#include "platform/win32/rules.hpp"
#include "platform/win32/wide.hpp"

namespace {

LRESULT CALLBACK decoy_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_CLOSE) {
    std::printf("closed\n");
    std::fflush(stdout);
    if (::GetWindowLongPtrW(window, 0)) return 0;
    ::DestroyWindow(window);
    return 0;
  }
  if (message == WM_DESTROY) {
    ::PostQuitMessage(0);
    return 0;
  }
  return ::DefWindowProcW(window, message, w, l);
}

// The shell's mutex name for this user and session, as the shell makes it.
std::wstring shell_mutex(const wchar_t* app_id) {
  mirel::win32::unique_handle token;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.out())) return {};
  DWORD size = 0;
  ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  wchar_t* sid = nullptr;
  if (!size || !::GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size) ||
      !::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid))
    return {};
  const mirel::win32::local_ptr<wchar_t> owned(sid);
  const std::string user = mirel::win32::to_utf8(sid);
  DWORD session = 0;
  ::ProcessIdToSessionId(::GetCurrentProcessId(), &session);
  auto names = mirel::win32::make_instance_names(mirel::win32::to_utf8(app_id), user, session);
  return names ? names->mutex : std::wstring();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  const bool ignore = std::wcscmp(argv[1], L"ignore") == 0;
  mirel::win32::unique_handle mutex;
  if (argc > 2) {
    const std::wstring name = shell_mutex(argv[2]);
    if (!name.empty()) mutex.reset(::CreateMutexW(nullptr, FALSE, name.c_str()));
    if (!mutex || ::GetLastError() == ERROR_ALREADY_EXISTS) return 4;
  }
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = decoy_proc;
  wc.cbWndExtra = sizeof(LONG_PTR);  // whether WM_CLOSE is ignored
  wc.hInstance = ::GetModuleHandleW(nullptr);
  wc.lpszClassName = L"mirel.window";
  if (!::RegisterClassExW(&wc)) return 3;
  HWND window = ::CreateWindowExW(0, L"mirel.window", L"mirel", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0,
                                  0, 300, 200, nullptr, nullptr, wc.hInstance, nullptr);
  if (!window) return 3;
  ::SetWindowLongPtrW(window, 0, ignore ? 1 : 0);
  std::printf("ready\n");
  std::fflush(stdout);
  MSG msg;
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  return 0;
}
