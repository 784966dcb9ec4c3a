// The opener's page script, compiled in from js/.
#pragma once

#include <string_view>

namespace mirel::services {

std::string_view link_click_interceptor_script();

}  // namespace mirel::services
