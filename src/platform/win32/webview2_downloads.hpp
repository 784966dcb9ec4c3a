// Downloads of one webview: which ones the download gate lets through, and the save dialog every
// download passes before WebView2 writes a byte.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "platform/win32/download_gate.hpp"

struct ICoreWebView2;
struct ICoreWebView2DownloadStartingEventArgs;

namespace mirel::win32 {

// The window's own message that asks about the downloads waiting, outside WebView2's event.
constexpr UINT ask_downloads_message = WM_APP + 1;

// Main thread only. Feeds the gate what WebView2 tells and carries out its answer: an offered
// download starts only once the user has picked its file in a save dialog (which asks before
// replacing a file), one dialog at a time; everything else is cancelled before WebView2 picks a
// destination, with a stderr line, so nothing is written. Whoever shows the dialog holds this, not
// the window: the dialog's own message loop may run the window object's destruction.
class webview2_downloads {
 public:
  // `owner` owns the save dialog and gets ask_downloads_message; `app_origin` is the serialized
  // origin whose top-level documents may offer files ("https://host[:port]").
  webview2_downloads(HWND owner, std::string app_origin);
  // Cancels every download still waiting for the dialog.
  ~webview2_downloads();
  webview2_downloads(const webview2_downloads&) = delete;
  webview2_downloads& operator=(const webview2_downloads&) = delete;

  // What the window's navigation events tell the gate (see download_gate).
  void navigation_starting(std::uint64_t id, std::string_view uri, bool allowed);
  void frame_navigation_starting(std::string_view uri);

  // Subscribes `webview` to ContentLoading (a committed top-level document) and DownloadStarting.
  // False when the runtime has either not (one older than the SDK): nothing could then stop a
  // download that no save dialog confirmed, so the webview is not to be used at all.
  static bool subscribe(ICoreWebView2* webview, const std::shared_ptr<webview2_downloads>& self);

  // From the owner's ask_downloads_message: asks about each download waiting, one after another.
  static void ask_waiting(const std::shared_ptr<webview2_downloads>& self);

  // The window is gone: what waits is cancelled, and a dialog still open cancels its download.
  void close();

 private:
  struct pending;
  void on_starting(ICoreWebView2* sender, ICoreWebView2DownloadStartingEventArgs* args);
  // Downloads held for the dialog, the one it is showing included.
  std::size_t held() const { return m_waiting.size() + (m_dialog_open ? 1 : 0); }

  HWND m_owner;
  download_gate m_gate;
  bool m_closed = false;
  bool m_dialog_open = false;
  std::deque<std::unique_ptr<pending>> m_waiting;
};

}  // namespace mirel::win32
