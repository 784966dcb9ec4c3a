// Fills the built-in error page with what failed.
#include "toolkit/error_page.hpp"

#include "common/markup.hpp"

namespace mirel::toolkit {

namespace generated {
std::string_view error_page_template();  // pages/error_page.html, embedded by the build
}

namespace {

// Fills `slot`, searching from `from`, and returns where the filled text ends.
std::size_t fill(std::string& page, std::size_t from, std::string_view slot,
                 std::string_view value) {
  const auto at = page.find(slot, from);
  if (at == std::string::npos) return from;
  // The same slot may sit in text or in an attribute value.
  const std::string text = escape_markup(value, markup_place::attribute);
  page.replace(at, slot.size(), text);
  return at + text.size();
}

}  // namespace

std::string error_page_html(failure_kind kind, std::string_view host, std::string_view detail,
                            std::string_view retry) {
  const std::string where = host.empty() ? std::string("the server") : std::string(host);
  std::string headline, explanation;
  switch (kind) {
    case failure_kind::unreachable:
      headline = "Can't reach " + where;
      explanation =
          "Check your network connection. mirel tries again by itself and opens the app as soon "
          "as the server answers.";
      break;
    case failure_kind::untrusted:
      headline = "The connection to " + where + " is not secure";
      explanation =
          "Its certificate could not be verified, so mirel did not open the page. This can mean "
          "the network is intercepting traffic. mirel keeps trying, over a secure connection "
          "only.";
      break;
    case failure_kind::server_error:
      headline = where + " has a problem";
      explanation = "The server could not answer just now. mirel tries again by itself.";
      break;
    case failure_kind::process_ended:
      headline = "The page stopped unexpectedly";
      explanation = "mirel reloads it in a moment.";
      break;
    case failure_kind::process_given_up:
      headline = "The page keeps stopping";
      explanation = "mirel stopped reloading it. Try again when you want it back.";
      break;
  }
  std::string page(generated::error_page_template());
  // Slots are filled in page order, each search starting after the text filled before, so no
  // value can be taken for a slot.
  std::size_t at = fill(page, 0, "@HEADLINE@", headline);
  at = fill(page, at, "@EXPLANATION@", explanation);
  at = fill(page, at, "@DETAIL@", detail);
  fill(page, at, "@RETRY@", retry);
  return page;
}

}  // namespace mirel::toolkit
