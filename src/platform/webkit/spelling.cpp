// Spelling checked in the page's editable fields, in the desktop's languages, or in English where
// the desktop names none.
#include "platform/webkit/spelling.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "platform/webkit/desktop_policy.hpp"

namespace mirel::webkit {

namespace {

// Asks for `languages`; true when WebKit found a dictionary for at least one of them.
bool ask_for(WebKitWebContext* context, const std::vector<std::string>& languages) {
  std::vector<const gchar*> list;
  for (const auto& language : languages) list.push_back(language.c_str());
  list.push_back(nullptr);
  webkit_web_context_set_spell_checking_languages(context, list.data());
  // WebKit answers with the languages it loaded a dictionary for.
  const gchar* const* loaded = webkit_web_context_get_spell_checking_languages(context);
  return loaded && *loaded;
}

}  // namespace

void enable_spell_checking(WebKitWebContext* context) {
  std::vector<std::string_view> names;
  for (const gchar* const* name = g_get_language_names(); *name; ++name) names.emplace_back(*name);
  const std::vector<std::string> languages = spelling_candidates(names);
  if (!languages.empty()) {
    ask_for(context, languages);
  } else {
    for (std::string_view english : english_spellings)
      if (ask_for(context, {std::string(english)})) break;
  }
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
}

}  // namespace mirel::webkit
