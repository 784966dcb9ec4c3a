// A helper of the end-to-end tests under Wine.
//   win_probe window          prints the shell window's title and client size, then asks for a
//                             100 x 100 window and prints the client size it got (JSON)
//   win_probe open ADDRESS    the https handler the tests register: appends ADDRESS to the file
//                             that MIREL_OPEN_LOG names
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "open") == 0) {
    char path[1024];
    const DWORD n = ::GetEnvironmentVariableA("MIREL_OPEN_LOG", path, sizeof path);
    if (!n || n >= sizeof path) return 2;
    FILE* out = std::fopen(path, "ab");
    if (!out) return 2;
    std::fprintf(out, "%s\n", argv[2]);
    std::fclose(out);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "window") == 0) {
    HWND window = ::FindWindowW(L"mirel.window", nullptr);
    if (!window) return 3;
    wchar_t title[256] = L"";
    ::GetWindowTextW(window, title, 256);
    char title8[512] = "";
    ::WideCharToMultiByte(CP_UTF8, 0, title, -1, title8, sizeof title8, nullptr, nullptr);
    RECT client;
    ::GetClientRect(window, &client);
    const bool icon = ::SendMessageW(window, WM_GETICON, ICON_SMALL, 0) != 0 &&
                      ::SendMessageW(window, WM_GETICON, ICON_BIG, 0) != 0;
    ::SetWindowPos(window, nullptr, 0, 0, 100, 100, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT shrunk;
    ::GetClientRect(window, &shrunk);
    std::printf(
        "{\"title\":\"%s\",\"width\":%ld,\"height\":%ld,\"icon\":%s,\"min_width\":%ld,\"min_"
        "height\":%ld}\n",
        title8, client.right - client.left, client.bottom - client.top, icon ? "true" : "false",
        shrunk.right - shrunk.left, shrunk.bottom - shrunk.top);
    return 0;
  }
  return 1;
}
