// Escaping text for HTML and XML-like markup.
#pragma once

#include <string>
#include <string_view>

namespace mirel {

enum class markup_place {
  text,       // between tags: "&", "<" and ">" start markup
  attribute,  // inside a quoted attribute value: both quotes as well
};

inline std::string escape_markup(std::string_view text, markup_place place) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '"' && place == markup_place::attribute)
      out += "&quot;";
    else if (c == '\'' && place == markup_place::attribute)
      out += "&#39;";
    else
      out += c;
  }
  return out;
}

}  // namespace mirel
