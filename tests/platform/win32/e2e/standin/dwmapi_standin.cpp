// A stand-in for dwmapi.dll, for the end-to-end tests under Wine, whose own desktop window
// manager keeps no window attributes: it logs each DwmSetWindowAttribute call, one JSON line in
// the file MIREL_STANDIN_LOG names ({"event":"dwm-attribute","attribute":N,"value":V}, V the
// first four bytes as a number), and answers that it took it. Loaded beside mirel.exe with
// WINEDLLOVERRIDES "dwmapi=n,b".
#include <windows.h>

#include <cstdio>
#include <cstring>

extern "C" __declspec(dllexport) HRESULT WINAPI
    DwmSetWindowAttribute(HWND, DWORD attribute, LPCVOID data, DWORD size) {
  if (!data) return E_INVALIDARG;
  DWORD value = 0;
  std::memcpy(&value, data, size < sizeof value ? size : sizeof value);
  char path[2048];
  const DWORD n = ::GetEnvironmentVariableA("MIREL_STANDIN_LOG", path, sizeof path);
  if (n && n < sizeof path) {
    char line[128];
    const int length = std::snprintf(
        line, sizeof line, "{\"event\":\"dwm-attribute\",\"attribute\":%lu,\"value\":%lu}\n",
        static_cast<unsigned long>(attribute), static_cast<unsigned long>(value));
    HANDLE file = ::CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      DWORD written = 0;
      ::WriteFile(file, line, static_cast<DWORD>(length), &written, nullptr);
      ::CloseHandle(file);
    }
  }
  return S_OK;
}
