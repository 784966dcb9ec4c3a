// Desktop-entry and mimeapps.list text for the per-user URL handler; pure, so it is tested as text.
#include "platform/xdg/desktop_files.hpp"

#include <glib.h>

#include <algorithm>
#include <optional>

#include "platform/glib/handle.hpp"

namespace mirel::xdg {

namespace {

constexpr std::string_view default_group = "Default Applications";
constexpr std::string_view added_group = "Added Associations";
constexpr std::string_view removed_group = "Removed Associations";

// GLib's check (no overlong forms, surrogates or values past U+10FFFF), with NUL bytes let
// through: they are refused as control characters, with the message that says so.
bool valid_utf8(std::string_view s) {
  const gchar* p = s.data();
  const gchar* const end = p + s.size();
  while (p < end) {
    const gchar* stop = nullptr;
    if (g_utf8_validate_len(p, static_cast<gsize>(end - p), &stop)) return true;
    if (*stop != '\0') return false;
    p = stop + 1;
  }
  return true;
}

bool valid_scheme(std::string_view s) {
  if (s.empty() || !(s[0] >= 'a' && s[0] <= 'z')) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
  });
}

std::string_view trim(std::string_view s) {
  const auto is_space = [](char c) { return c == ' ' || c == '\t'; };
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// One line of a key file as it was read, with what the editing below needs to know about it.
struct line {
  std::string text;   // without its line ending
  bool crlf = false;  // ended in "\r\n", kept so a rewrite changes no other line's bytes
  std::string group;  // the group the line belongs to ("" before the first header)
  bool header = false;
  std::optional<std::string> key;  // for key=value lines
  std::string value;
};

struct key_file {
  std::vector<line> lines;
  bool ended_with_newline = true;
  bool crlf = false;  // the ending that lines added to the file get: that of its first line
};

key_file read_key_file(std::string_view text) {
  key_file f;
  f.ended_with_newline = text.empty() || text.back() == '\n';
  std::string group;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    const bool terminated = end != std::string_view::npos;
    if (!terminated) end = text.size();
    line l;
    auto content = text.substr(start, end - start);
    // A file written on Windows ends its lines in "\r\n"; key-file readers take the "\r" as
    // part of the ending, so a header "[Group]\r" is still that group.
    if (terminated && content.ends_with('\r')) {
      content.remove_suffix(1);
      l.crlf = true;
    }
    if (f.lines.empty()) f.crlf = l.crlf;
    l.text = std::string(content);
    const auto body = trim(l.text);
    if (!body.empty() && body.front() == '[' && body.back() == ']') {
      group = std::string(body.substr(1, body.size() - 2));
      l.header = true;
    } else if (!body.empty() && body.front() != '#') {
      const auto eq = body.find('=');
      if (eq != std::string_view::npos) {
        l.key = std::string(trim(body.substr(0, eq)));
        l.value = std::string(trim(body.substr(eq + 1)));
      }
    }
    l.group = group;
    f.lines.push_back(std::move(l));
    start = end + 1;
  }
  // An unterminated last line that gets lines after it takes the file's ending.
  if (!f.ended_with_newline && !f.lines.empty()) f.lines.back().crlf = f.crlf;
  return f;
}

std::string write_key_file(const key_file& f) {
  std::string out;
  for (std::size_t i = 0; i < f.lines.size(); ++i) {
    out += f.lines[i].text;
    if (i + 1 < f.lines.size() || f.ended_with_newline) out += f.lines[i].crlf ? "\r\n" : "\n";
  }
  return out;
}

std::vector<std::string> split_list(std::string_view value) {
  std::vector<std::string> items;
  std::size_t start = 0;
  while (start <= value.size()) {
    auto end = value.find(';', start);
    if (end == std::string_view::npos) end = value.size();
    const auto item = trim(value.substr(start, end - start));
    if (!item.empty()) items.emplace_back(item);
    start = end + 1;
  }
  return items;
}

std::string join_list(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) out += item + ";";
  return out;
}

bool is_key(const line& l, std::string_view group, std::string_view key) {
  return l.key && l.group == group && *l.key == key;
}

// Sets `key` in `group` to `value` (or removes it when `value` is nullopt). The first line that
// holds the key is rewritten in place and later duplicates are dropped, since a key file reader
// takes only one of them. A missing key goes after the last non-blank line of the group's first
// appearance; a missing group is appended.
void set_key(key_file& f, std::string_view group, std::string_view key,
             const std::optional<std::string>& value) {
  bool placed = false;
  std::vector<line> kept;
  kept.reserve(f.lines.size() + 3);
  for (auto& l : f.lines) {
    if (is_key(l, group, key)) {
      if (value && !placed) {
        if (l.value != *value) {
          l.text = std::string(key) + "=" + *value;
          l.value = *value;
        }
        kept.push_back(std::move(l));
        placed = true;
      }
      continue;
    }
    kept.push_back(std::move(l));
  }
  f.lines = std::move(kept);
  if (!value || placed) return;

  line entry;
  entry.text = std::string(key) + "=" + *value;
  entry.crlf = f.crlf;
  entry.group = std::string(group);
  entry.key = std::string(key);
  entry.value = *value;

  std::optional<std::size_t> group_start;
  for (std::size_t i = 0; i < f.lines.size(); ++i) {
    if (f.lines[i].header && f.lines[i].group == group) {
      group_start = i;
      break;
    }
  }
  if (group_start) {
    std::size_t insert_at = *group_start + 1;
    for (std::size_t i = *group_start + 1; i < f.lines.size() && !f.lines[i].header; ++i)
      if (!trim(f.lines[i].text).empty()) insert_at = i + 1;
    f.lines.insert(f.lines.begin() + static_cast<std::ptrdiff_t>(insert_at), std::move(entry));
    return;
  }
  if (!f.lines.empty() && !trim(f.lines.back().text).empty()) {
    line blank;
    blank.crlf = f.crlf;
    f.lines.push_back(std::move(blank));
  }
  line header;
  header.text = "[" + std::string(group) + "]";
  header.crlf = f.crlf;
  header.group = std::string(group);
  header.header = true;
  f.lines.push_back(std::move(header));
  f.lines.push_back(std::move(entry));
  f.ended_with_newline = true;
}

std::optional<std::string> get_key(const key_file& f, std::string_view group,
                                   std::string_view key) {
  for (const auto& l : f.lines)
    if (is_key(l, group, key)) return l.value;
  return std::nullopt;
}

std::optional<std::string> list_without(const std::optional<std::string>& value,
                                        std::string_view item) {
  if (!value) return std::nullopt;
  auto items = split_list(*value);
  std::erase(items, std::string(item));
  if (items.empty()) return std::nullopt;
  return join_list(items);
}

}  // namespace

std::string installed_desktop_id() { return std::string(generated::identifier) + ".desktop"; }

std::string scheme_mime_type(std::string_view scheme) {
  return "x-scheme-handler/" + std::string(scheme);
}

bool needs_quoting(std::string_view argument) {
  constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#`()";
  return argument.find_first_of(reserved) != std::string_view::npos;
}

bool plain_program_path(std::string_view path) {
  if (path.empty() || path.front() != '/' || !valid_utf8(path) || needs_quoting(path)) return false;
  return std::none_of(path.begin(), path.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F || c == '[' || c == ']' || c == '%';
  });
}

result<std::string> exec_argument(std::string_view argument) {
  if (!valid_utf8(argument)) return make_error("not valid UTF-8");
  for (const char c : argument) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F)
      return make_error("a control character cannot be written in a desktop entry");
  }
  // Field codes are read in every argument, quoted or not.
  if (!needs_quoting(argument)) {
    std::string written;
    for (const char c : argument) written += c == '%' ? std::string("%%") : std::string(1, c);
    return written;
  }
  // The quoting rule of the Exec key first...
  std::string quoted = "\"";
  for (const char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') {
      quoted += "%%";
      continue;
    }
    quoted += c;
  }
  quoted += '"';
  // ...then the escaping of every string value, which a reader undoes before it unquotes.
  std::string escaped;
  for (const char c : quoted) {
    if (c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

result<std::string> url_handler_entry(std::string_view executable,
                                      const std::vector<std::string>& schemes) {
  if (executable.empty() || executable.front() != '/')
    return make_error("the executable path must be absolute");
  if (schemes.empty()) return make_error("no scheme to hand to the executable");
  auto program = exec_argument(executable);
  if (!program) return make_error("cannot write the executable path: " + program.err().message);
  std::string mime_types;
  for (const auto& s : schemes) {
    if (!valid_scheme(s)) return make_error("not a URL scheme: " + s);
    mime_types += scheme_mime_type(s) + ";";
  }
  std::string text = "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Name=" + std::string(handler_name) + "\n";
  text += "NoDisplay=true\n";
  text += "Terminal=false\n";
  text += "MimeType=" + mime_types + "\n";
  text += "Exec=" + *program + " %u\n";
  return text;
}

std::vector<std::string> entry_schemes(std::string_view entry_text) {
  std::vector<std::string> schemes;
  // Read by GLib's key-file reader, as the desktop reads the entry: an entry it cannot read
  // hands no scheme to anyone.
  const glib::key_file_ptr key_file(g_key_file_new());
  if (!g_key_file_load_from_data(key_file.get(), entry_text.data(), entry_text.size(),
                                 G_KEY_FILE_NONE, nullptr))
    return schemes;
  gsize count = 0;
  const glib::gstrv_ptr items(
      g_key_file_get_string_list(key_file.get(), "Desktop Entry", "MimeType", &count, nullptr));
  constexpr std::string_view prefix = "x-scheme-handler/";
  for (gsize i = 0; items && i < count; ++i) {
    const auto item = trim(items.get()[i]);
    if (item.starts_with(prefix) && valid_scheme(item.substr(prefix.size())))
      schemes.emplace_back(item.substr(prefix.size()));
  }
  return schemes;
}

std::string with_default_handler(std::string_view mimeapps, std::string_view mime_type,
                                 std::string_view desktop_id) {
  auto f = read_key_file(mimeapps);
  const std::string id(desktop_id);
  set_key(f, default_group, mime_type, id);

  std::vector<std::string> added{id};
  if (const auto existing = get_key(f, added_group, mime_type))
    for (auto& item : split_list(*existing))
      if (item != id) added.push_back(std::move(item));
  set_key(f, added_group, mime_type, join_list(added));

  // A removed association would hide ours from the desktop whatever the default says.
  if (const auto removed = get_key(f, removed_group, mime_type))
    set_key(f, removed_group, mime_type, list_without(removed, id));
  return write_key_file(f);
}

std::string without_handler(std::string_view mimeapps, std::string_view mime_type,
                            std::string_view desktop_id) {
  auto f = read_key_file(mimeapps);
  if (const auto current = get_key(f, default_group, mime_type)) {
    const auto rest = list_without(current, desktop_id);
    if (split_list(*current) != split_list(rest.value_or("")))
      set_key(f, default_group, mime_type, rest);
  }
  if (const auto added = get_key(f, added_group, mime_type)) {
    const auto rest = list_without(added, desktop_id);
    if (split_list(*added) != split_list(rest.value_or("")))
      set_key(f, added_group, mime_type, rest);
  }
  return write_key_file(f);
}

std::string with_removed_association(std::string_view mimeapps, std::string_view mime_type,
                                     std::string_view desktop_id) {
  auto f = read_key_file(mimeapps);
  const auto current = get_key(f, removed_group, mime_type);
  auto items = split_list(current.value_or(""));
  if (std::find(items.begin(), items.end(), desktop_id) != items.end())
    return std::string(mimeapps);
  items.emplace_back(desktop_id);
  set_key(f, removed_group, mime_type, join_list(items));
  return write_key_file(f);
}

std::string without_removed_association(std::string_view mimeapps, std::string_view mime_type,
                                        std::string_view desktop_id) {
  auto f = read_key_file(mimeapps);
  const auto current = get_key(f, removed_group, mime_type);
  if (!current) return std::string(mimeapps);
  const auto rest = list_without(current, desktop_id);
  if (split_list(*current) == split_list(rest.value_or(""))) return std::string(mimeapps);
  set_key(f, removed_group, mime_type, rest);
  return write_key_file(f);
}

std::string with_desktop_default(std::string_view mimeapps, std::string_view mime_type,
                                 std::string_view desktop_id) {
  auto f = read_key_file(mimeapps);
  set_key(f, default_group, mime_type, std::string(desktop_id));
  return write_key_file(f);
}

std::optional<std::vector<std::string>> default_handlers(std::string_view mimeapps,
                                                         std::string_view mime_type) {
  const auto value = get_key(read_key_file(mimeapps), default_group, mime_type);
  if (!value) return std::nullopt;
  return split_list(*value);
}

std::vector<std::string> desktop_list_names(std::string_view current_desktops) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start <= current_desktops.size()) {
    auto end = current_desktops.find(':', start);
    if (end == std::string_view::npos) end = current_desktops.size();
    std::string desktop(current_desktops.substr(start, end - start));
    start = end + 1;
    // A name that could leave the folder is no desktop's name.
    if (desktop.empty() || desktop.find('/') != std::string::npos || desktop == "." ||
        desktop == "..")
      continue;
    std::transform(desktop.begin(), desktop.end(), desktop.begin(), [](char c) {
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    auto name = desktop + "-mimeapps.list";
    if (std::find(names.begin(), names.end(), name) == names.end())
      names.push_back(std::move(name));
  }
  return names;
}

bool is_default_handler(std::string_view mimeapps, std::string_view mime_type,
                        std::string_view desktop_id) {
  const auto f = read_key_file(mimeapps);
  const auto value = get_key(f, default_group, mime_type);
  if (!value) return false;
  const auto items = split_list(*value);
  return !items.empty() && items.front() == desktop_id;
}

}  // namespace mirel::xdg
