// Spelling checked in the page's editable fields, in the desktop's languages.
#include "platform/webkitgtk/spelling.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "platform/webkitgtk/desktop_policy.hpp"

namespace mirel::gtk {

void enable_spell_checking(WebKitWebContext* context) {
  std::vector<std::string_view> names;
  for (const gchar* const* name = g_get_language_names(); *name; ++name) names.emplace_back(*name);
  const std::vector<std::string> languages = spelling_candidates(names);
  // With no language named (the C locale), WebKit's own default stays.
  if (!languages.empty()) {
    std::vector<const gchar*> list;
    for (const auto& language : languages) list.push_back(language.c_str());
    list.push_back(nullptr);
    webkit_web_context_set_spell_checking_languages(context, list.data());
  }
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
}

}  // namespace mirel::gtk
