// A helper of the end-to-end tests under Wine, for the shell's start without a WebView2 runtime.
//   dialog_probe runtime-dialog TITLE   waits for the task dialog titled TITLE, prints the texts of
//                                       its controls (JSON), follows its link as a keyboard user
//                                       does (the link gets the focus, then Enter), and closes it
//                                       with its button; exits 4 when no dialog came
//   dialog_probe hidden-station EXE     runs EXE in a window station of its own that no user sees,
//                                       as a service or a build agent would, with this helper's
//                                       standard streams; prints its exit status (JSON)
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string utf8(const std::wstring& text) {
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring wide(const char* text) {
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring out(n > 0 ? n - 1 : 0, L'\0');
  if (n > 1) ::MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), n);
  return out;
}

std::string json_text(const std::wstring& text) {
  std::string out = "\"";
  for (const char c : utf8(text)) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (static_cast<unsigned char>(c) >= 0x20) {
      out += c;
    }
  }
  return out + "\"";
}

std::wstring text_of(HWND window) {
  const auto n = ::SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
  std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
  ::SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(n));
  return text;
}

std::wstring class_of(HWND window) {
  wchar_t name[64] = L"";
  ::GetClassNameW(window, name, 64);
  return name;
}

struct control {
  HWND window;
  std::wstring kind, text;
};

BOOL CALLBACK collect(HWND window, LPARAM p) {
  auto* all = reinterpret_cast<std::vector<control>*>(p);
  all->push_back({window, class_of(window), text_of(window)});
  return TRUE;
}

bool wait_gone(HWND window, int seconds) {
  for (int i = 0; i < seconds * 10; ++i) {
    if (!::IsWindow(window)) return true;
    ::Sleep(100);
  }
  return false;
}

int answer_runtime_dialog(const std::wstring& title) {
  HWND dialog = nullptr;
  for (int i = 0; i < 600 && !dialog; ++i) {
    dialog = ::FindWindowW(L"#32770", title.c_str());
    if (!dialog) ::Sleep(100);
  }
  if (!dialog) {
    std::printf("{\"dialog\":false}\n");
    return 4;
  }
  ::Sleep(300);  // laid out
  std::vector<control> controls;
  ::EnumChildWindows(dialog, &collect, reinterpret_cast<LPARAM>(&controls));
  std::string texts = "[", link = "null";
  HWND button = nullptr;
  for (const auto& c : controls) {
    if (c.text.empty()) continue;
    texts += (texts.size() > 1 ? "," : "") + json_text(c.text);
    if (c.kind == L"SysLink") {
      link = json_text(c.text);
      ::SendMessageW(c.window, WM_SETFOCUS, 0, 0);
      ::SendMessageW(c.window, WM_KEYDOWN, VK_RETURN, 0);
    }
    if (c.kind == L"Button" && !button) button = c.window;
  }
  texts += "]";
  const std::string pressed = button ? json_text(text_of(button)) : "null";
  if (button) ::PostMessageW(button, BM_CLICK, 0, 0);
  const bool closed = wait_gone(dialog, 20);
  std::printf("{\"dialog\":true,\"texts\":%s,\"link\":%s,\"button\":%s,\"closed\":%s}\n",
              texts.c_str(), link.c_str(), pressed.c_str(), closed ? "true" : "false");
  return 0;
}

int run_unseen(const std::wstring& exe) {
  HWINSTA station =
      ::CreateWindowStationW(L"mirel-unseen", 0, WINSTA_ALL_ACCESS, nullptr);  // not visible
  if (!station) return 2;
  std::wstring desktop = L"mirel-unseen\\Default";
  std::wstring command = L"\"" + exe + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.lpDesktop = desktop.data();
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  si.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &si, &pi))
    return 2;
  const bool ended = ::WaitForSingleObject(pi.hProcess, 90000) == WAIT_OBJECT_0;
  DWORD status = 0;
  ::GetExitCodeProcess(pi.hProcess, &status);
  if (!ended) ::TerminateProcess(pi.hProcess, 1);
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  ::CloseWindowStation(station);
  std::printf("{\"ended\":%s,\"status\":%lu}\n", ended ? "true" : "false", status);
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "runtime-dialog") == 0)
    return answer_runtime_dialog(wide(argv[2]));
  if (argc == 3 && std::strcmp(argv[1], "hidden-station") == 0) return run_unseen(wide(argv[2]));
  return 1;
}
