// Stands in for Microsoft's WebView2 bootstrapper in the installer's tests: it records its command
// line in the file MIREL_BOOTSTRAPPER_LOG names and registers the runtime for the user, as the
// real one does once it has installed it (the client key's "pv" value the installer reads).
#include <windows.h>

#include <cstdio>

int main() {
  wchar_t log[MAX_PATH] = {};
  if (::GetEnvironmentVariableW(L"MIREL_BOOTSTRAPPER_LOG", log, MAX_PATH)) {
    if (FILE* f = _wfopen(log, L"a")) {
      std::fprintf(f, "%ls\n", ::GetCommandLineW());
      std::fclose(f);
    }
  }
  HKEY key = nullptr;
  const wchar_t path[] =
      L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
  if (::RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
    return 1;
  const wchar_t version[] = L"131.0.2903.40";
  const LSTATUS status = ::RegSetValueExW(key, L"pv", 0, REG_SZ,
                                          reinterpret_cast<const BYTE*>(version), sizeof version);
  ::RegCloseKey(key);
  return status == ERROR_SUCCESS ? 0 : 1;
}
