// What the installer and the uninstaller ask of their helper program, one function per command.
// Each returns the program's exit status and says what went wrong on the standard error stream.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

namespace mirel::setup {

// Saves `id` as the AppUserModelID of the shortcut at `path`: 0 when it is kept, 2 otherwise.
int set_shortcut_id(const std::wstring& path, const std::wstring& id);
// 0 when the shortcut at `path` opens `program`, 1 when it opens something else, 2 when it cannot
// be read.
int shortcut_opens(const std::wstring& path, const std::wstring& program);

// Asks every running shell of this user whose image is `program` to close, as its window's close
// button would, and waits up to `wait` for each to end: 0 when none is left, 1 when one still
// runs. Windows of the shell's class that another program made are neither asked nor waited for.
int close_running_shell(const std::wstring& program, std::string_view app_id, DWORD wait);

struct bootstrapper_check {
  // The signer's common name, exactly; and, when not empty, the SHA-256 thumbprints (lower-case
  // hex) of which the signer's certificate or one above it in its chain must have one.
  std::wstring signer;
  std::vector<std::string> thumbprints;
};
// Downloads the WebView2 bootstrapper from `url` (https only) into `folder`, checks its
// Authenticode signature and signer, and runs it (with /silent when `silent`): 0 when it ran and
// succeeded; otherwise 3 (download), 4 (signature) or 5 (the bootstrapper failed), with one line
// on the standard output that says why, for the installer to show.
int install_webview2(const std::wstring& url, const std::wstring& folder,
                     const bootstrapper_check& check, bool silent);

// Whether two paths name the same file: by file identity where both exist, else by their full
// paths without regard to case, as the file system compares them.
bool same_path(const std::wstring& a, const std::wstring& b);

}  // namespace mirel::setup
