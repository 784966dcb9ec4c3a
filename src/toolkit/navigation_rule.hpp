// The navigation rule every backend follows: which addresses a frame may load, and which
// navigations the plugins' hooks are asked about. A backend only says what its webview tells of
// the frame; this decides.
#pragma once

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

// `target` is null when the address does not parse. A navigation whose frame the webview cannot
// name may be a frame's, so it is held to the frame's rule; the hooks are still told `unknown`,
// so none of them takes it for a frame's where a top-level one needs their answer.
navigation_ruling rule_navigation(navigation_frame frame, const url* target);

}  // namespace mirel::toolkit
