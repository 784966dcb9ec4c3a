// Logical and physical pixels: the process's DPI awareness, a window's DPI and outer sizes.
#pragma once

#include <windows.h>

namespace mirel::win32 {

// Crisp text on every monitor: per-monitor awareness (v2 where the system has it), set before the
// first window. The manifest declares none, so this is where it is chosen.
void become_dpi_aware();

// The DPI of the monitor `window` is on; 96 where the system cannot tell.
UINT dpi_of(HWND window);
// The screen's DPI, for a window not made yet; 96 where the system cannot tell.
UINT system_dpi();

// The outer size of a window whose client area is `width` × `height` logical pixels.
SIZE outer_size(double width, double height, UINT dpi, DWORD style);

}  // namespace mirel::win32
