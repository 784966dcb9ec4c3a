// What a user without the WebView2 runtime sees: a task dialog that says so and links to its
// download page, before the main window's creation fails. A window backend stands in for the
// WebView2 one to show it at the moment the main window would be made.
#include "platform/win32/runtime_missing_dialog.hpp"

#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <string>

#include "generated/shell_constants.hpp"
#include "platform/win32/handle.hpp"
#include "platform/win32/wide.hpp"

namespace mirel::win32 {

namespace {

// Returns once the user has closed it; shows nothing in a window station nobody sees.
void show_runtime_missing_dialog();

constexpr wchar_t download_page[] = L"https://developer.microsoft.com/microsoft-edge/webview2/";

// A process without a visible window station (a service, a build agent's session) has nobody to
// answer a dialog, which would wait there for ever.
bool someone_can_answer() {
  USEROBJECTFLAGS flags{};
  DWORD needed = 0;
  HWINSTA station = ::GetProcessWindowStation();
  if (!station || !::GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, &needed))
    return false;
  return (flags.dwFlags & WSF_VISIBLE) != 0;
}

HRESULT CALLBACK on_dialog_event(HWND, UINT notification, WPARAM, LPARAM l, LONG_PTR) {
  if (notification != TDN_HYPERLINK_CLICKED) return S_OK;
  // The dialog's one link is ours; anything else it might report is not opened.
  const auto* href = reinterpret_cast<const wchar_t*>(l);
  if (!href || std::wstring_view(href) != download_page) return S_OK;
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = download_page;
  info.nShow = SW_SHOWNORMAL;
  ::ShellExecuteExW(&info);
  return S_OK;
}

using task_dialog_fn = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);

class runtime_missing_backend final : public toolkit::window_backend {
 public:
  explicit runtime_missing_backend(std::string message) : m_message(std::move(message)) {}

  result<std::unique_ptr<toolkit::window>> create_window(const toolkit::window_config&,
                                                         const std::string&,
                                                         const toolkit::window_icon&,
                                                         const toolkit::webview_hooks&) override {
    if (!m_told) {
      m_told = true;
      show_runtime_missing_dialog();
    }
    return make_error(m_message);
  }

 private:
  std::string m_message;
  bool m_told = false;
};

void show_runtime_missing_dialog() {
  if (!someone_can_answer()) return;
  const std::wstring product = to_wide(generated::product_name);
  const std::wstring content =
      product +
      L" shows its window with the Microsoft Edge WebView2 Runtime, which has to be "
      L"installed before " +
      product + L" can start. Get it from <a href=\"" + download_page +
      L"\">Microsoft's WebView2 download page</a>, then start " + product +
      L" again.\n\nA WebView2 Runtime installed under another user account is not available to "
      L"this one.";
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.hInstance = ::GetModuleHandleW(nullptr);
  config.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION;
  config.dwCommonButtons = TDCBF_CLOSE_BUTTON;
  config.pszWindowTitle = product.c_str();
  config.pszMainIcon = TD_ERROR_ICON;
  config.pszMainInstruction = L"The WebView2 Runtime was not found";
  config.pszContent = content.c_str();
  config.pfCallback = &on_dialog_event;
  // Task dialogs live in common controls 6, which the manifest asks for; looked up rather than
  // imported, so that a process without it still starts and says why on stderr.
  const unique_module controls(::LoadLibraryW(L"comctl32.dll"));
  const auto task_dialog = reinterpret_cast<task_dialog_fn>(reinterpret_cast<void*>(
      controls ? ::GetProcAddress(controls.get(), "TaskDialogIndirect") : nullptr));
  if (task_dialog) {
    task_dialog(&config, nullptr, nullptr, nullptr);
  } else {
    const std::wstring plain = std::wstring(config.pszMainInstruction) + L".\n\nInstall it from " +
                               download_page +
                               L"\n\nA WebView2 Runtime installed under another user account is "
                               L"not available to this one.";
    ::MessageBoxW(nullptr, plain.c_str(), product.c_str(), MB_OK | MB_ICONERROR);
  }
}

}  // namespace

std::unique_ptr<toolkit::window_backend> make_runtime_missing_backend(std::string message) {
  return std::make_unique<runtime_missing_backend>(std::move(message));
}

}  // namespace mirel::win32
