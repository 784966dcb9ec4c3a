// The WebView2 loader DLL that ships beside the program: whether a runtime is installed, and the
// environments it starts for the windows. Loaded only by the primary instance.
#pragma once

#include <windows.h>

#include <filesystem>

#include "common/result.hpp"

struct ICoreWebView2EnvironmentOptions;
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;

namespace mirel::win32 {

// Main thread only. Copies share the one DLL, which stays loaded for the process's life: the
// environments it starts run in it.
class webview2_loader {
 public:
  // Loads WebView2Loader.dll from beside the executable; an error when it is missing there or is
  // not the loader. A missing runtime is no error here (see finds_runtime).
  static result<webview2_loader> load();

  // Whether the loader finds a WebView2 runtime this user can run.
  bool finds_runtime() const;

  // Starts an environment whose one folder for the page's storage and cache is `user_data`; the
  // runtime hands it to `created`, or a failure. A failure to start is returned at once.
  HRESULT create_environment(
      const std::filesystem::path& user_data,
      ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* created) const;

 private:
  using create_environment_fn =
      HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                               ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
  using browser_version_fn = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);

  webview2_loader(create_environment_fn create, browser_version_fn version)
      : m_create(create), m_version(version) {}

  create_environment_fn m_create;
  browser_version_fn m_version;
};

}  // namespace mirel::win32
