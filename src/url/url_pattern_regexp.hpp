// URL pattern internals: rewrites the ECMAScript regular expressions a pattern generates into
// RE2 syntax, so matching runs in linear time.
#pragma once

#include <string>
#include <string_view>

namespace mirel::url_pattern_detail {

// Validates `source` as an ECMAScript pattern with the "v" flag (and "i" when ignore_case) and
// returns an equivalent RE2 pattern for UTF-8 text. Throws pattern_error for a syntax error and
// for a feature RE2 cannot run in linear time (lookaround, backreferences, class strings).
std::string translate_regexp(std::string_view source, bool ignore_case);

}  // namespace mirel::url_pattern_detail
