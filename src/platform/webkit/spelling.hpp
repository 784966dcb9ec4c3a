// Spelling checked in the page's editable fields, in the desktop's languages, or in English where
// the desktop names none.
#pragma once

#include "platform/webkit/webkit_api.hpp"

namespace mirel::webkit {

// Turns WebKit's spell checker (Enchant) on for every view of the context, with the desktop's
// languages in its order of preference. WebKit keeps those Enchant has a dictionary for; with
// none of them installed fields are not marked, and nothing warns. Where the desktop names no
// language (the C locale) the first English dictionary installed is used (english_spellings).
void enable_spell_checking(WebKitWebContext* context);

}  // namespace mirel::webkit
