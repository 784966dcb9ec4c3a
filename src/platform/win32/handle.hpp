// Owners for kernel handles, LocalAlloc'd memory and windows, so that no CloseHandle, LocalFree or
// DestroyWindow is written by hand.
#pragma once

#include <windows.h>

#include <memory>
#include <type_traits>
#include <utility>

namespace mirel::win32 {

// A kernel object handle. Both null and INVALID_HANDLE_VALUE mean "none": the API returns one or
// the other on failure depending on the call (CreateFileW the second, CreateEventW the first).
class unique_handle {
 public:
  unique_handle() = default;
  explicit unique_handle(HANDLE h) noexcept : m_h(h) {}
  unique_handle(unique_handle&& other) noexcept : m_h(std::exchange(other.m_h, nullptr)) {}
  unique_handle& operator=(unique_handle&& other) noexcept {
    reset(std::exchange(other.m_h, nullptr));
    return *this;
  }
  unique_handle(const unique_handle&) = delete;
  unique_handle& operator=(const unique_handle&) = delete;
  ~unique_handle() { reset(); }

  HANDLE get() const noexcept { return m_h; }
  explicit operator bool() const noexcept { return m_h && m_h != INVALID_HANDLE_VALUE; }
  void reset(HANDLE h = nullptr) noexcept {
    if (*this) ::CloseHandle(m_h);
    m_h = h;
  }
  // For out-parameters: closes what is held and hands out the slot.
  HANDLE* put() noexcept {
    reset();
    return &m_h;
  }

 private:
  HANDLE m_h = nullptr;
};

// Memory the system allocated with LocalAlloc for the caller (security descriptors, SID texts).
struct local_free {
  void operator()(void* p) const noexcept { ::LocalFree(p); }
};
template <class T>
using local_ptr = std::unique_ptr<T, local_free>;

// A window this thread created; destroyed on the same thread, as DestroyWindow requires.
struct window_destroyer {
  void operator()(HWND window) const noexcept { ::DestroyWindow(window); }
};
using unique_window = std::unique_ptr<std::remove_pointer_t<HWND>, window_destroyer>;

}  // namespace mirel::win32
