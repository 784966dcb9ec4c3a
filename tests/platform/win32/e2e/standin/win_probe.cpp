// A helper of the end-to-end tests under Wine.
//   win_probe window          prints the shell window's title and client size, then asks for a
//                             100 x 100 window and prints the client size it got (JSON)
//   win_probe styles          prints the shell window's styles and extended styles, its display
//                             affinity, and its frame and the work area (JSON)
//   win_probe theme-changed   sends the shell window the message Windows sends when the apps'
//                             light or dark mode changes
//   win_probe open ADDRESS    the https handler the tests register: appends ADDRESS to the file
//                             that MIREL_OPEN_LOG names
//   win_probe dialog save PATH          waits for a dialog owned by the shell window (the save
//   win_probe dialog cancel             dialog), then types PATH as the file name and presses
//   win_probe dialog replace-no PATH    Save; or presses Cancel; or types PATH (an existing
//   win_probe dialog ok                 file), presses Save, answers No to the question whether
//                                       to replace it and then presses Cancel; or presses OK (a
//                                       message box, or with save TEXT a prompt's field). Prints
//                                       what it found (JSON); exits 4 when no dialog came.
//   win_probe finish TITLE              waits for the installer window titled TITLE to show its
//                                       Finish button, prints the texts of its check boxes
//                                       (JSON) and presses Finish; exits 4 when none came.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct search {
  HWND owner;
  HWND found = nullptr;
};

BOOL CALLBACK owned_dialog(HWND window, LPARAM p) {
  auto* s = reinterpret_cast<search*>(p);
  wchar_t name[32] = L"";
  ::GetClassNameW(window, name, 32);
  if (std::wstring(name) == L"#32770" && ::IsWindowVisible(window) &&
      ::GetWindow(window, GW_OWNER) == s->owner) {
    s->found = window;
    return FALSE;
  }
  return TRUE;
}

// A visible dialog box that `owner` owns, waited for up to `seconds`.
HWND wait_for_dialog(HWND owner, int seconds) {
  for (int i = 0; i < seconds * 10; ++i) {
    search s{owner};
    ::EnumWindows(&owned_dialog, reinterpret_cast<LPARAM>(&s));
    if (s.found) return s.found;
    ::Sleep(100);
  }
  return nullptr;
}

bool wait_gone(HWND window, int seconds) {
  for (int i = 0; i < seconds * 10; ++i) {
    if (!::IsWindow(window) || !::IsWindowVisible(window)) return true;
    ::Sleep(100);
  }
  return false;
}

BOOL CALLBACK first_edit(HWND window, LPARAM p) {
  wchar_t name[32] = L"";
  ::GetClassNameW(window, name, 32);
  if (std::wstring(name) != L"Edit") return TRUE;
  *reinterpret_cast<HWND*>(p) = window;
  return FALSE;
}

// The file name box: the combo box of the explorer-style dialog, the older edit box, or else its
// first edit control.
HWND file_name_box(HWND dialog) {
  for (const int id : {0x47c /* cmb13 */, 0x480 /* edt1 */})
    if (HWND box = ::GetDlgItem(dialog, id)) return box;
  HWND edit = nullptr;
  ::EnumChildWindows(dialog, &first_edit, reinterpret_cast<LPARAM>(&edit));
  return edit;
}

void press(HWND dialog, int id) {
  ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(::GetDlgItem(dialog, id)));
}

std::string text_of(HWND window) {
  wchar_t text[512] = L"";
  ::GetWindowTextW(window, text, 512);
  char out[1024] = "";
  ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out, sizeof out, nullptr, nullptr);
  std::string escaped;
  for (const char* c = out; *c; ++c) {
    if (*c == '"' || *c == '\\') escaped += '\\';
    if (static_cast<unsigned char>(*c) >= 0x20) escaped += *c;
  }
  return escaped;
}

int answer_dialog(const char* action, const char* path) {
  HWND shell = ::FindWindowW(L"mirel.window", nullptr);
  if (!shell) return 3;
  HWND dialog = wait_for_dialog(shell, 60);
  if (!dialog) {
    std::printf("{\"dialog\":false}\n");
    return 4;
  }
  const std::string title = text_of(dialog);
  bool asked = false;
  if (path) {
    wchar_t wide[1024] = L"";
    ::MultiByteToWideChar(CP_UTF8, 0, path, -1, wide, 1024);
    ::SendMessageW(file_name_box(dialog), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide));
    press(dialog, IDOK);
  }
  if (std::strcmp(action, "replace-no") == 0) {
    HWND question = wait_for_dialog(dialog, 20);
    asked = question != nullptr;
    if (question) {
      press(question, IDNO);
      wait_gone(question, 20);
    }
  }
  if (std::strcmp(action, "ok") == 0)
    press(dialog, IDOK);
  else if (std::strcmp(action, "save") != 0)
    press(dialog, IDCANCEL);
  const bool closed = wait_gone(dialog, 20);
  std::printf("{\"dialog\":true,\"title\":\"%s\",\"asked_to_replace\":%s,\"closed\":%s}\n",
              title.c_str(), asked ? "true" : "false", closed ? "true" : "false");
  return 0;
}

}  // namespace

BOOL CALLBACK collect_buttons(HWND window, LPARAM p) {
  wchar_t name[32] = L"";
  ::GetClassNameW(window, name, 32);
  if (std::wstring(name) == L"Button" && ::IsWindowVisible(window))
    reinterpret_cast<std::vector<HWND>*>(p)->push_back(window);
  return TRUE;
}

// The installer's last page: its Next button (id 1) reads "&Finish".
int press_finish(const char* title) {
  for (int i = 0; i < 600; ++i, ::Sleep(100)) {
    // NSIS ends its captions with a space.
    HWND window = ::FindWindowA(nullptr, (std::string(title) + " ").c_str());
    if (!window) window = ::FindWindowA(nullptr, title);
    HWND next = window ? ::GetDlgItem(window, 1) : nullptr;
    if (!next || text_of(next) != "&Finish" || !::IsWindowEnabled(next)) continue;
    std::vector<HWND> buttons;
    ::EnumChildWindows(window, &collect_buttons, reinterpret_cast<LPARAM>(&buttons));
    std::string boxes;
    for (HWND b : buttons) {
      if ((::GetWindowLongW(b, GWL_STYLE) & BS_TYPEMASK) != BS_AUTOCHECKBOX &&
          (::GetWindowLongW(b, GWL_STYLE) & BS_TYPEMASK) != BS_CHECKBOX)
        continue;
      const bool ticked = ::SendMessageW(b, BM_GETCHECK, 0, 0) == BST_CHECKED;
      boxes += std::string(boxes.empty() ? "" : ",") + "{\"text\":\"" + text_of(b) +
               "\",\"checked\":" + (ticked ? "true" : "false") + "}";
    }
    std::printf("{\"checkboxes\":[%s]}\n", boxes.c_str());
    std::fflush(stdout);
    press(window, 1);
    return 0;
  }
  return 4;
}

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "finish") == 0) return press_finish(argv[2]);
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
  if (argc >= 3 && std::strcmp(argv[1], "dialog") == 0) {
    const bool needs_path = std::strcmp(argv[2], "cancel") != 0 && std::strcmp(argv[2], "ok") != 0;
    if (needs_path != (argc == 4)) return 1;
    return answer_dialog(argv[2], needs_path ? argv[3] : nullptr);
  }
  if (argc == 2 && std::strcmp(argv[1], "styles") == 0) {
    HWND window = ::FindWindowW(L"mirel.window", nullptr);
    if (!window) return 3;
    DWORD affinity = 0;
    const bool affinity_read = ::GetWindowDisplayAffinity(window, &affinity) != FALSE;
    RECT frame{}, area{};
    ::GetWindowRect(window, &frame);
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    std::printf(
        "{\"style\":%lu,\"ex_style\":%lu,\"affinity\":%ld,"
        "\"frame\":[%ld,%ld,%ld,%ld],\"work_area\":[%ld,%ld,%ld,%ld]}\n",
        static_cast<unsigned long>(::GetWindowLongW(window, GWL_STYLE)),
        static_cast<unsigned long>(::GetWindowLongW(window, GWL_EXSTYLE)),
        affinity_read ? static_cast<long>(affinity) : -1L, frame.left, frame.top, frame.right,
        frame.bottom, area.left, area.top, area.right, area.bottom);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "theme-changed") == 0) {
    HWND window = ::FindWindowW(L"mirel.window", nullptr);
    if (!window) return 3;
    DWORD_PTR answer = 0;
    return ::SendMessageTimeoutW(window, WM_SETTINGCHANGE, 0,
                                 reinterpret_cast<LPARAM>(L"ImmersiveColorSet"), SMTO_ABORTIFHUNG,
                                 5000, &answer)
               ? 0
               : 4;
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
