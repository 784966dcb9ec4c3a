// Requests for a new window (window.open, a link meant for another window): none ever opens one.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "toolkit/plugin.hpp"
#include "toolkit/window.hpp"
#include "toolkit/window_backend.hpp"

struct ICoreWebView2;

namespace mirel::win32 {

// What WebView2's NewWindowRequested tells.
struct new_window_request {
  std::string target;    // Uri: where the new window would go
  std::string document;  // the webview's Source: the top-level document's address
  // OriginalSourceFrameInfo's Source: the address of the document in the frame that asked; unknown
  // on a runtime without it. The runtime names that frame only by its name and address, never
  // whether it is the top-level one.
  std::optional<std::string> asking_document;
  toolkit::user_gesture gesture = toolkit::user_gesture::unknown;  // IsUserInitiated
};

// Main thread. The target goes the way a link meant for another window goes: first through the
// navigation hooks, as a navigation the page asks for (the sign-in guard hands the authorization
// endpoint to the default browser there, and refuses it to a frame); then, for the top-level
// document, as the page's own "plugin:opener|open_url" request, which the page permissions judge,
// as they judge the link-click interceptor's. A frame gets no further than the hooks: its clicks
// never reach the host either. A refusal writes one stderr line. The hooks are told that the
// top-level document asked when the asking frame shows the top-level document's address, a nested
// frame when it shows another, and neither when the runtime does not say.
void route_new_window(toolkit::window& w, const toolkit::webview_hooks& hooks,
                      const new_window_request& request);

// Subscribes `webview` to NewWindowRequested: each request is marked handled without a new
// webview (so the runtime opens no pop-up of its own, which would have no guard, no page scripts
// and no download gate) and routed as above while `alive` has not expired; it expires with `w`.
// False when the webview refused the subscription.
bool handle_new_windows(ICoreWebView2* webview, toolkit::window& w,
                        const toolkit::webview_hooks& hooks, std::weak_ptr<const void> alive);

}  // namespace mirel::win32
