// Small rules of the Linux window that need no display: which spelling languages to ask for.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mirel::webkit {

// The spelling languages to ask for, from the desktop's language names in order of preference (as
// g_get_language_names gives them: "de_DE.UTF-8", "de_DE", "de", ..., "C"): each name without its
// encoding or modifier, once, in that order; "C" and "POSIX" name no language.
std::vector<std::string> spelling_candidates(const std::vector<std::string_view>& language_names);

// When the desktop names no language (the C locale), fields are checked in English, as browsers
// check them there: in the first of these that has a dictionary, one at a time, since WebKit takes
// a word that any of its languages knows ("colour" and "color" alike).
inline constexpr std::string_view english_spellings[] = {"en_US", "en_GB", "en_CA", "en_AU", "en"};

}  // namespace mirel::webkit
