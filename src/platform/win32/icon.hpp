// The window's icon, made from the toolkit's RGBA pixels.
#pragma once

#include "platform/win32/handle.hpp"
#include "toolkit/config.hpp"

namespace mirel::win32 {

// An icon of `icon`'s pixels, alpha channel included; none when the pixels do not fill its size.
unique_icon make_icon(const toolkit::window_icon& icon);

}  // namespace mirel::win32
