// Logical and physical pixels on Windows.
#include "platform/win32/dpi.hpp"

#include <cmath>

#include "platform/win32/handle.hpp"

namespace mirel::win32 {

void become_dpi_aware() {
  using set_context_fn = BOOL(WINAPI*)(HANDLE);
  // Looked up at run time because older Windows versions lack the function, and linking to it
  // would keep the program from starting there.
  HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
  const auto set_context = reinterpret_cast<set_context_fn>(
      reinterpret_cast<void*>(::GetProcAddress(user32, "SetProcessDpiAwarenessContext")));
  // Each call fails where its mode is unknown, so the order runs from best to plainest, ending
  // with system-wide awareness.
  if (set_context && (set_context(reinterpret_cast<HANDLE>(-4)) ||  // per monitor, v2
                      set_context(reinterpret_cast<HANDLE>(-3))))   // per monitor
    return;
  ::SetProcessDPIAware();
}

UINT dpi_of(HWND window) {
  using get_dpi_fn = UINT(WINAPI*)(HWND);
  // Looked up once; a null result is kept too, and every window then gets 96.
  static const auto get_dpi = reinterpret_cast<get_dpi_fn>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  const UINT dpi = get_dpi && window ? get_dpi(window) : 0;
  return dpi ? dpi : 96;
}

UINT system_dpi() {
  const screen_dc screen(::GetDC(nullptr));
  const int dpi = screen ? ::GetDeviceCaps(screen.get(), LOGPIXELSX) : 0;
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

SIZE outer_size(double width, double height, UINT dpi, DWORD style) {
  // 800 × 600 at 144 DPI becomes 1200 × 900 physical pixels before the frame is added.
  RECT r{0, 0, static_cast<LONG>(std::lround(width * dpi / 96.0)),
         static_cast<LONG>(std::lround(height * dpi / 96.0))};
  ::AdjustWindowRectEx(&r, style, FALSE, 0);
  // The frame grows the rectangle outwards, so left and top may be negative and the size is the
  // difference.
  return {r.right - r.left, r.bottom - r.top};
}

}  // namespace mirel::win32
