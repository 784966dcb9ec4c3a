// A program of the installer's tests that poses as the running shell: it registers the shell's
// window class, shows a window of it and, when asked, also holds the shell's instance mutex.
//   decoy_window ignore|honour [MUTEX]
// With "ignore" it stays through WM_CLOSE; with "honour" it ends on it. It writes "ready" to its
// standard output once its window is up, and "closed" when a WM_CLOSE came.
#include <windows.h>

#include <cstdio>
#include <cwchar>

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

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  const bool ignore = std::wcscmp(argv[1], L"ignore") == 0;
  HANDLE mutex = argc > 2 ? ::CreateMutexW(nullptr, FALSE, argv[2]) : nullptr;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = decoy_proc;
  wc.cbWndExtra = sizeof(LONG_PTR);  // whether WM_CLOSE is ignored
  wc.hInstance = ::GetModuleHandleW(nullptr);
  wc.lpszClassName = L"mirel.window";
  if (!::RegisterClassExW(&wc)) return 3;
  HWND window = ::CreateWindowExW(0, L"mirel.window", L"mirel", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                  0, 0, 300, 200, nullptr, nullptr, wc.hInstance, nullptr);
  if (!window) return 3;
  ::SetWindowLongPtrW(window, 0, ignore ? 1 : 0);
  std::printf("ready\n");
  std::fflush(stdout);
  MSG msg;
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  if (mutex) ::CloseHandle(mutex);
  return 0;
}
