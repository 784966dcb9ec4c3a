// UTF-8 (the neutral layers' text) to and from UTF-16 (the Windows API's text).
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "platform/win32/handle.hpp"

namespace mirel::win32 {

// Converts text between UTF-8 and UTF-16 with one call to measure and a second to fill, and builds
// module paths, directory names and system error messages for the platform code. Lengths are
// passed explicitly, so a view needs no terminating NUL. A failed conversion gives an empty
// string, not an error.
inline std::wstring to_wide(std::string_view text) {
  if (text.empty()) return {};
  const int n =
      ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0)
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

inline std::string to_utf8(std::wstring_view text) {
  // The API treats a zero length as an error, so empty text returns before the call.
  if (text.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0)
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                          nullptr, nullptr);
  return out;
}

// The full path of this executable (or of the module `module`), without the 260-character limit.
inline std::wstring module_path(HMODULE module = nullptr) {
  std::wstring buffer(512, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    // A path that does not fit returns the full buffer size, so only a smaller count means it is
    // whole; otherwise 512 characters become 1024, then 2048.
    if (n < buffer.size()) {
      buffer.resize(n);
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

inline std::wstring directory_of(const std::wstring& path) {
  const auto slash = path.find_last_of(L"\\/");
  // `C:\app\x.exe` gives `C:\app`; a bare `x.exe` gives `.`.
  return slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash);
}

// "<what>: <the system's text for `code`>".
inline std::string system_error(std::string_view what, DWORD code) {
  local_ptr<wchar_t> text;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument is where the text's address goes.
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(text.out()), 0, nullptr);
  std::string message(what);
  message += ": ";
  if (n && text) {
    std::wstring_view view(text.get(), n);
    while (!view.empty() && (view.back() == L'\n' || view.back() == L'\r' || view.back() == L' '))
      view.remove_suffix(1);
    message += to_utf8(view);
  } else {
    message += "error " + std::to_string(code);
  }
  return message;
}

}  // namespace mirel::win32
