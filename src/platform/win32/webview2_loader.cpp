// The WebView2 loader DLL, loaded at run time from beside the program.
#include "platform/win32/webview2_loader.hpp"

#include <WebView2.h>

#include <string>

#include "platform/win32/handle.hpp"
#include "platform/win32/wide.hpp"

namespace mirel::win32 {

result<webview2_loader> webview2_loader::load() {
  const std::wstring path = directory_of(module_path()) + L"\\WebView2Loader.dll";
  // By its full path; what it loads in turn comes from the system folder, not from ours.
  HMODULE module = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!module)
    return make_error(
        "the WebView2 loader (WebView2Loader.dll) is missing beside the program, so "
        "the Microsoft Edge WebView2 Runtime cannot be reached: " +
        system_error("LoadLibrary", ::GetLastError()));
  const auto create = reinterpret_cast<create_environment_fn>(reinterpret_cast<void*>(
      ::GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions")));
  const auto version = reinterpret_cast<browser_version_fn>(reinterpret_cast<void*>(
      ::GetProcAddress(module, "GetAvailableCoreWebView2BrowserVersionString")));
  if (!create || !version) return make_error("WebView2Loader.dll is not the WebView2 loader");
  return webview2_loader(create, version);
}

bool webview2_loader::finds_runtime() const {
  co_text found;
  const HRESULT hr = m_version(nullptr, found.out());
  return SUCCEEDED(hr) && found.get();
}

HRESULT webview2_loader::create_environment(
    const std::filesystem::path& user_data,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* created) const {
  return m_create(nullptr, user_data.c_str(), nullptr, created);
}

}  // namespace mirel::win32
