// URL schemes registered the XDG way: a desktop entry under the user's data folder and the
// scheme's default handler in the user's mimeapps.list files.
#pragma once

#include <memory>

#include "services/deep_link/scheme_registrar.hpp"

namespace mirel::xdg {

std::unique_ptr<services::scheme_registrar> make_scheme_registrar();

}  // namespace mirel::xdg
