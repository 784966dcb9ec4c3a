// The stderr line for something of a page's that the shell refused.
#include "toolkit/refusal.hpp"

#include <cstdio>

namespace mirel::toolkit {

namespace {

std::string_view name_of(refused_thing thing) {
  switch (thing) {
    case refused_thing::dialog:
      return "dialog";
    case refused_thing::print_request:
      return "print request";
    case refused_thing::download:
      return "download";
    case refused_thing::new_window:
      return "new window";
  }
  // Reached only when the value matches no enumerator, as a cast can produce; the line then still
  // names something.
  return "request";
}

}  // namespace

std::string refusal_line(refused_thing thing, std::string_view reason,
                         std::optional<std::string_view> address) {
  std::string line = "mirel: ";
  line += name_of(thing);
  line += " refused (";
  line += reason;
  line += ')';
  // Tests presence, not content: an empty address still adds the colon and space, and only nullopt
  // leaves them out.
  if (address) {
    line += ": ";
    line += *address;
  }
  return line;
}

void report_refusal(refused_thing thing, std::string_view reason,
                    std::optional<std::string_view> address) {
  // Text and newline go out in one fwrite, by length, so a null byte in the address does not cut
  // the line short.
  const std::string line = refusal_line(thing, reason, address) + '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace mirel::toolkit
