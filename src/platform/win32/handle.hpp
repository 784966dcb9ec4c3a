// Owners for what the Windows API hands out and wants back (kernel handles, LocalAlloc'd and
// CoTaskMemAlloc'd memory, windows, registry keys, GDI objects, modules), so that no CloseHandle,
// LocalFree, DestroyWindow and the like is written by hand. Each release is a small function of
// ours: a dllimport'ed system function's address is no constant a template argument can take.
#pragma once

#include <windows.h>

#include <objbase.h>

#include <type_traits>

#include "common/handle.hpp"

namespace mirel::win32 {

// A kernel object handle. Both null and INVALID_HANDLE_VALUE mean "none": the API returns one or
// the other on failure depending on the call (CreateFileW the second, CreateEventW the first).
struct kernel_handle_traits {
  using value_type = HANDLE;
  static constexpr bool discardable_release = false;
  static HANDLE none() noexcept { return nullptr; }
  static bool owns(HANDLE h) noexcept { return h && h != INVALID_HANDLE_VALUE; }
  static void release(HANDLE h) noexcept { ::CloseHandle(h); }
};
using unique_handle = unique_owner<kernel_handle_traits>;

inline void local_free(void* p) noexcept { ::LocalFree(p); }
inline void co_task_free(void* p) noexcept { ::CoTaskMemFree(p); }
inline void destroy_window(HWND window) noexcept { ::DestroyWindow(window); }
inline void close_key(HKEY key) noexcept { ::RegCloseKey(key); }
inline void destroy_icon(HICON icon) noexcept { ::DestroyIcon(icon); }
inline void delete_gdi_object(HGDIOBJ object) noexcept { ::DeleteObject(object); }
inline void free_library(HMODULE module) noexcept { ::FreeLibrary(module); }
inline void release_screen_dc(HDC dc) noexcept { ::ReleaseDC(nullptr, dc); }

// Memory the system allocated with LocalAlloc for the caller (security descriptors, SID texts).
template <class T>
using local_ptr = handle<T, local_free>;

// Text that COM allocated with CoTaskMemAlloc; `call(text.out())`.
using co_text = handle<wchar_t, co_task_free>;

// A window this thread created; destroyed on the same thread, as DestroyWindow requires.
using unique_window = handle<std::remove_pointer_t<HWND>, destroy_window>;

using unique_key = handle<std::remove_pointer_t<HKEY>, close_key>;
using unique_icon = handle<std::remove_pointer_t<HICON>, destroy_icon>;
// A bitmap (or another GDI object) we created and no device context still has selected.
using unique_bitmap = handle<std::remove_pointer_t<HBITMAP>, delete_gdi_object>;
using unique_module = handle<std::remove_pointer_t<HMODULE>, free_library>;
// The screen's device context, from GetDC(nullptr).
using screen_dc = handle<std::remove_pointer_t<HDC>, release_screen_dc>;

}  // namespace mirel::win32
