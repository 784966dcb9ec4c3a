// The navigation rule every backend follows: which addresses a frame may load, and which
// navigations the plugins' hooks are asked about. A backend only says what its webview tells of
// the frame; this decides.
#pragma once

#include <string_view>

#include "toolkit/plugin.hpp"

namespace mirel {
class url;
}

namespace mirel::toolkit {

enum class navigation_ruling {
  proceed,    // not judged: the webview itself refuses an address it cannot read
  cancel,     // cancelled, and no hook is asked
  ask_hooks,  // the plugins' hooks decide, told the frame as the backend gave it
};

// Web documents, and the documents a page makes of its own (about:, data:, blob:). Any other
// scheme in a frame would have the system start its handler, or show a local file, on the say-so
// of whatever page a frame holds.
bool frame_may_load(const url& target);

// A file dropped on the window and left to the webview makes it navigate the top-level document
// to the file. No local file takes the page's place but the window's own address (a window the
// configuration points at a file): a window that shows some file has no way back to the app.
// This holds whatever `dragDropEnabled` says, since that key decides who gets a drop, not whether
// the file may replace the page; and it holds for a file address the page itself navigates to.
bool replaces_page_with_file(const url& target, std::string_view own_address);

// `target` is null when the address does not parse; `own_address` is the address the window was
// created with, serialised. A navigation whose frame the webview cannot name may be a frame's, so
// it is held to the frame's rule; the hooks are still told `unknown`, so none of them takes it for
// a frame's where a top-level one needs their answer.
navigation_ruling rule_navigation(navigation_frame frame, const url* target,
                                  std::string_view own_address);

}  // namespace mirel::toolkit
