// The installer's and the uninstaller's helper: what NSIS cannot do itself. They run it from
// their temporary folder (nsExec, so no console window flashes).
//
//   setup_helper set-shortcut-id <file.lnk> <id>
//   setup_helper shortcut-opens <file.lnk> <program.exe>
//   setup_helper close-shell <program.exe> <application id> <wait ms>
//   setup_helper install-webview2 <https url> <folder> <signer> <thumbprints|-> [silent]
//     thumbprints: comma-separated SHA-256 thumbprints, "-" for none
#include <windows.h>
// windows.h first: shellapi.h needs its types.
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/win32/handle.hpp"
#include "platform/win32/wide.hpp"
#include "setup_helper/setup_helper.hpp"

namespace {

std::vector<std::string> split_thumbprints(const std::wstring& list) {
  std::vector<std::string> out;
  if (list == L"-") return out;
  std::string current;
  for (char c : mirel::win32::to_utf8(list)) {
    if (c == ',') {
      if (!current.empty()) out.push_back(current);
      current.clear();
    } else if (c != ' ' && c != ':') {
      current += (c >= 'A' && c <= 'F') ? static_cast<char>(c - 'A' + 'a') : c;
    }
  }
  if (!current.empty()) out.push_back(current);
  return out;
}

int usage() {
  std::fprintf(stderr,
               "usage: setup_helper set-shortcut-id|shortcut-opens|close-shell|"
               "install-webview2 ...\n");
  return 2;
}

}  // namespace

int main() {
  // What is loaded from here on (COM servers and what they pull in) comes from the system folder,
  // never from this program's own, the installer's temporary folder.
  ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  int argc = 0;
  const mirel::win32::local_ptr<LPWSTR> args(::CommandLineToArgvW(::GetCommandLineW(), &argc));
  if (!args || argc < 2) return usage();
  const std::wstring command = args.get()[1];
  const std::vector<std::wstring> a(args.get() + 2, args.get() + argc);
  if (command == L"set-shortcut-id" && a.size() == 2)
    return mirel::setup::set_shortcut_id(a[0], a[1]);
  if (command == L"shortcut-opens" && a.size() == 2)
    return mirel::setup::shortcut_opens(a[0], a[1]);
  if (command == L"close-shell" && a.size() == 3)
    return mirel::setup::close_running_shell(
        a[0], mirel::win32::to_utf8(a[1]),
        static_cast<DWORD>(std::wcstoul(a[2].c_str(), nullptr, 10)));
  if (command == L"install-webview2" && (a.size() == 4 || (a.size() == 5 && a[4] == L"silent")))
    return mirel::setup::install_webview2(a[0], a[1], {a[2], split_thumbprints(a[3])},
                                          a.size() == 5);
  return usage();
}
