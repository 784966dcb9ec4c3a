// Opening web addresses in the user's default browser.
#include <windows.h>

#include <shellapi.h>

#include "platform/win32/rules.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/win32_platform.hpp"

namespace mirel::win32 {

namespace {

class shell_url_opener final : public services::url_opener {
 protected:
  result<void> launch_default_handler(std::string_view href) override {
    if (!is_browser_scheme(href)) return make_error("only web addresses open in the browser");
    const std::wstring target = to_wide(href);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // No process handle to keep; no error dialog of the shell's own.
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = target.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!::ShellExecuteExW(&info))
      return make_error(system_error("cannot open the address", ::GetLastError()));
    return {};
  }
};

}  // namespace

std::unique_ptr<services::url_opener> make_shell_url_opener() {
  return std::make_unique<shell_url_opener>();
}

}  // namespace mirel::win32
