// Bounds on a later launch's hand-over: what the running instance keeps of it.
#include "services/single_instance/hand_over_bounds.hpp"

#include <optional>

#include "services/single_instance/not_delivered.hpp"

namespace mirel::services {

namespace {

// Why `text` cannot stay, if it cannot.
std::optional<drop_reason> fault(std::string_view text, std::size_t limit) {
  // The length goes first, so an oversized text is refused without being scanned. A text of
  // exactly `limit` bytes passes.
  if (text.size() > limit) return drop_reason::too_long;
  if (!is_plain_utf8(text)) return drop_reason::not_utf8;
  return std::nullopt;
}

// Stops at the first fault, so the result names one argument even when several are bad. The count
// is checked before the loop, which bounds the loop to max_arguments rounds.
std::optional<dropped_field> check_arguments(std::span<const std::string_view> args) {
  if (args.size() > max_arguments)
    return dropped_field{hand_over_field::arguments, drop_reason::too_many, args.size(), 0};
  std::size_t total = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (const auto reason = fault(args[i], max_argument))
      return dropped_field{hand_over_field::arguments, *reason,
                           *reason == drop_reason::too_long ? args[i].size() : 0, i};
    // Each argument has passed its own limit by now and the loop ends once the total is exceeded,
    // so the sum cannot overflow. For example, 48 arguments of 131071 bytes make 6291408, which
    // fits; a further one of 49 bytes makes 6291457, one over the limit, and is reported with
    // index 48.
    total += args[i].size();
    if (total > max_argument_bytes)
      return dropped_field{hand_over_field::arguments, drop_reason::too_much, total, i};
  }
  return std::nullopt;
}

std::optional<dropped_field> check_text(hand_over_field field, std::string_view text,
                                        std::size_t limit) {
  if (const auto reason = fault(text, limit))
    return dropped_field{field, *reason, *reason == drop_reason::too_long ? text.size() : 0, 0};
  return std::nullopt;
}

std::string_view field_name(hand_over_field field) {
  switch (field) {
    case hand_over_field::arguments:
      return "the arguments";
    case hand_over_field::working_directory:
      return "the working directory";
    case hand_over_field::activation_token:
      return "the activation token";
  }
  return "a field";
}

std::size_t limit_of(hand_over_field field) {
  switch (field) {
    case hand_over_field::arguments:
      return max_argument;
    case hand_over_field::working_directory:
      return max_working_directory;
    case hand_over_field::activation_token:
      return max_activation_token;
  }
  // Reached only for a value outside the enumeration; the cases above cover each enumerator.
  return 0;
}

// Builds the text from the field's name, numbers and fixed words alone. Indexes count from 0, the
// program path, so a third argument one byte too long reads "the arguments (argument 2 is 131072
// bytes, limit 131071)".
std::string describe(const dropped_field& d) {
  std::string out(field_name(d.field));
  const std::string index = std::to_string(d.index);
  switch (d.reason) {
    case drop_reason::too_many:
      out +=
          " (" + std::to_string(d.size) + " of them, limit " + std::to_string(max_arguments) + ")";
      break;
    case drop_reason::too_long:
      // Only the arguments have an index worth naming; for the single-valued fields it is a 0
      // without meaning.
      out += d.field == hand_over_field::arguments ? " (argument " + index + " is " : " (";
      out += std::to_string(d.size) + " bytes, limit " + std::to_string(limit_of(d.field)) + ")";
      break;
    case drop_reason::too_much:
      out += " (" + std::to_string(d.size) + " bytes up to argument " + index + ", limit " +
             std::to_string(max_argument_bytes) + ")";
      break;
    case drop_reason::not_utf8:
      out += d.field == hand_over_field::arguments ? " (argument " + index + " is not plain UTF-8)"
                                                   : std::string(" (not plain UTF-8)");
      break;
  }
  return out;
}

}  // namespace

bool is_plain_utf8(std::string_view text) {
  // Read as unsigned, since plain char may be signed and bytes from 0x80 up would then compare as
  // negative.
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c == 0) return false;
    if (c < 0x80) {
      ++p;
      continue;
    }
    // The well-formed sequences of the Unicode Standard's table 3-7: the second byte's range
    // depends on the first, which rules out overlong forms, surrogates and values past U+10FFFF.
    std::size_t length = 0;
    // The usual range of a continuation byte, narrowed below for four first bytes. For example, E0
    // 80 AF, an overlong slash, fails because 0x80 is under 0xa0, and ED A0 80, the surrogate
    // U+D800, fails because 0xa0 is over 0x9f.
    unsigned char low = 0x80, high = 0xbf;
    // Starts at 0xc2 because 0xc0 and 0xc1 could only begin overlong forms. They end in the last
    // branch, as does a continuation byte with no first byte before it.
    if (c >= 0xc2 && c <= 0xdf) {
      length = 2;
    } else if (c >= 0xe0 && c <= 0xef) {
      length = 3;
      if (c == 0xe0) low = 0xa0;
      if (c == 0xed) high = 0x9f;
    } else if (c >= 0xf0 && c <= 0xf4) {
      length = 4;
      if (c == 0xf0) low = 0x90;
      if (c == 0xf4) high = 0x8f;
    } else {
      return false;
    }
    // Must come before p[1] and the later bytes are read: a sequence cut off at the end of the
    // text would otherwise be read past its end.
    if (static_cast<std::size_t>(end - p) < length) return false;
    if (p[1] < low || p[1] > high) return false;
    for (std::size_t i = 2; i < length; ++i)
      if (p[i] < 0x80 || p[i] > 0xbf) return false;
    p += length;
  }
  return true;
}

// Judges each field separately, so a bad activation token costs neither the arguments nor the
// directory. The order of the three checks gives `dropped` its field order.
bounded_hand_over bound_hand_over(const hand_over_view& received) {
  bounded_hand_over out;
  if (const auto d = check_arguments(received.args))
    out.dropped.push_back(*d);
  else
    out.args.assign(received.args.begin(), received.args.end());
  if (const auto d =
          check_text(hand_over_field::working_directory, received.cwd, max_working_directory))
    out.dropped.push_back(*d);
  else
    out.cwd = received.cwd;
  if (const auto d = check_text(hand_over_field::activation_token, received.activation_token,
                                max_activation_token))
    out.dropped.push_back(*d);
  else
    out.activation_token = received.activation_token;
  return out;
}

// Joins one description per dropped field with commas, after a fixed opening.
std::string describe_dropped(std::span<const dropped_field> dropped) {
  if (dropped.empty()) return {};
  std::string line = "mirel: dropped from a later launch: ";
  for (std::size_t i = 0; i < dropped.size(); ++i) {
    if (i) line += ", ";
    line += describe(dropped[i]);
  }
  return line;
}

std::string describe_not_delivered(std::string_view reason) {
  return std::string(not_delivered_line) + " (" + std::string(reason) + ")";
}

}  // namespace mirel::services
