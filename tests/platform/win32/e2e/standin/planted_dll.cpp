// A DLL someone left beside mirel.exe under the name of a system DLL (dwmapi.dll, IPHLPAPI.DLL),
// for the end-to-end tests under Wine: loading it leaves a file "<its own path>.loaded". It
// exports what the program once imported of those two, each doing nothing.
#include <windows.h>

#include <string>

extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  wchar_t path[MAX_PATH];
  const DWORD n = ::GetModuleFileNameW(self, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return TRUE;
  const std::wstring marker = std::wstring(path, n) + L".loaded";
  HANDLE file = ::CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
  return TRUE;
}

// Declared here rather than from the SDK's headers: the loader matches exports by name alone.
extern "C" __declspec(dllexport) HRESULT WINAPI DwmSetWindowAttribute(HWND, DWORD, LPCVOID, DWORD) {
  return E_NOTIMPL;
}
extern "C" __declspec(dllexport) BOOL WINAPI CancelIPChangeNotify(void*) { return FALSE; }
extern "C" __declspec(dllexport) void WINAPI FreeMibTable(void*) {}
extern "C" __declspec(dllexport) DWORD WINAPI GetIpForwardTable2(USHORT, void**) {
  return ERROR_NOT_SUPPORTED;
}
extern "C" __declspec(dllexport) DWORD WINAPI NotifyAddrChange(HANDLE*, void*) {
  return ERROR_NOT_SUPPORTED;
}
