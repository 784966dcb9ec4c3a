// Where WebKit finds the page bridge's web-process extension: beside the window module.
#pragma once

#include <string>

#include "common/result.hpp"

namespace mirel::webkit {

// The folder of the page bridge's web-process extension beside the module in `module_folder`,
// when only root or this user could have put the extension there (as the modules are judged):
// WebKit loads it into every web process, where it runs as this user too.
result<std::string> trusted_extension_folder(const char* module_folder);

}  // namespace mirel::webkit
