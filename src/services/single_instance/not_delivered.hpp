// The start of the line with which a later launch ends when the running instance did not take it.
// Plain characters only: the Linux launcher, which links no C++ runtime, writes it too.
#pragma once

namespace mirel::services {

inline constexpr char not_delivered_line[] =
    "mirel: the link was not delivered: the running instance did not take this launch";

}  // namespace mirel::services
