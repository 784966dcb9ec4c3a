// The interfaces a backend implements for the toolkit: the main thread's event loop and the window
// backend (native windows with a webview each), with what the toolkit hands it for each window.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/exit_status.hpp"
#include "common/result.hpp"
#include "toolkit/callback.hpp"
#include "toolkit/config.hpp"
#include "toolkit/plugin.hpp"
#include "toolkit/router.hpp"
#include "toolkit/window.hpp"

namespace mirel::toolkit {

using mirel::fatal_exit_status;
// The one way a fatal failure ends the process: writes `line` to stderr and returns
// fatal_exit_status for the caller to return from main or to end the event loop with.
int report_fatal(std::string_view line);

// The main thread's event loop.
class event_loop {
 public:
  virtual ~event_loop() = default;
  // Runs until quit(); `ready` runs once, on the loop, when it has started.
  virtual void run(std::function<void()> ready) = 0;
  virtual void quit() = 0;
  // The one way onto the main thread: queues `task` to run there.
  virtual void dispatch(std::function<void()> task) = 0;
};

// What the toolkit gives the backend for every window it creates.
struct webview_hooks {
  // Page scripts in injection order: the page-side bridge first, then the plugins' scripts.
  std::vector<init_script> scripts;
  // A navigation is about to happen: false cancels it. `target` is the raw address. Subframes'
  // navigations arrive here too; `frame` says which it is, and `by` what led to it (the
  // webview's gesture flag and the window's last real press, input_tracker::attribute), each
  // unknown where the backend cannot tell. The navigation rule and then the plugins' hooks
  // decide: the backend tells, and carries out the answer.
  std::function<bool(window&, std::string_view target, navigation_frame frame, attribution by)>
      on_navigation;
  // A page request arrived from the window's top-level document. `from` says whether that is the
  // shell's error page, which the backend knows from its recovery (the toolkit then answers it,
  // the same on every backend). `page_address` is the address of the document that sent it, as
  // the relay read it in its own script world (page scripts cannot change that reading); never
  // anything the page's request text claims. `answer` takes the reply text, which the relay hands
  // back to the page; the router calls it at most once, and a backend's own answer refuses the
  // request when it is dropped uncalled.
  std::function<void(window&, request_sender from, std::string_view page_address,
                     std::string_view body, page_answer answer)>
      on_page_message;
  // The window was closed by the user or the system.
  std::function<void(window&)> on_closed;
  // The webview failed after create_window returned (its set-up finishes on the event loop): the
  // application reports `message` and ends with fatal_exit_status.
  std::function<void(std::string_view message)> on_failed;
  // The app origin, serialized ("https://host[:port]"): only its top-level documents may offer a
  // file to save.
  std::string app_origin;
};

class window_backend {
 public:
  virtual ~window_backend() = default;
  // Creates the native window and its webview, shows it and starts loading `address`.
  virtual result<std::unique_ptr<window>> create_window(const window_config& config,
                                                        const std::string& address,
                                                        const window_icon& icon,
                                                        const webview_hooks& hooks) = 0;
};

// Where the webview keeps the page's storage, per user; the backend creates the folders.
struct storage_folders {
  std::filesystem::path data;   // cookies, local storage, IndexedDB
  std::filesystem::path cache;  // the HTTP cache and other disposable data
};

// Loads the windowing backend (GTK and WebKit on Linux, WebView2 on Windows).
using backend_loader =
    std::function<result<std::unique_ptr<window_backend>>(const storage_folders& storage)>;

}  // namespace mirel::toolkit
