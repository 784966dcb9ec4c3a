// Windows that are never shown and carry messages to one object: tasks posted from other threads,
// launches from the pipe, the notification area's events. Also the one way a window procedure
// finds the object its window was created for.
#pragma once

#include <windows.h>

#include "platform/win32/handle.hpp"

namespace mirel::win32 {

// In a window procedure: the object passed as the creation parameter, kept with the window from
// WM_NCCREATE on; null for the few messages that come before it.
template <class T>
T* owner_of(HWND window, UINT message, LPARAM l) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(l);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  return reinterpret_cast<T*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
}

// Registers `class_name` for `procedure` (registering it again fails harmlessly) and creates a
// hidden window of it for `owner`. `parent` is HWND_MESSAGE for a message-only window, or null for
// a top-level one where a message-only window is not reached (the notification area's).
// Null when the window cannot be made (GetLastError says why).
inline HWND create_hidden_window(const wchar_t* class_name, WNDPROC procedure, void* owner,
                                 HWND parent = HWND_MESSAGE, const wchar_t* title = L"") {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = procedure;
  wc.hInstance = ::GetModuleHandleW(nullptr);
  wc.lpszClassName = class_name;
  ::RegisterClassExW(&wc);
  return ::CreateWindowExW(0, class_name, title, 0, 0, 0, 0, 0, parent, nullptr, wc.hInstance,
                           owner);
}

}  // namespace mirel::win32
