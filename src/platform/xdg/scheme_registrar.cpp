// Registering a URL scheme for the current user: a desktop entry in $XDG_DATA_HOME/applications
// that runs this executable with the link, made the scheme's default in
// $XDG_CONFIG_HOME/mimeapps.list and in any desktop-specific list there that would override it,
// then checked against the handler the desktop's lookup resolves.
//
// Three kinds of launcher read the entry: GIO (gio open, GTK programs), xdg-utils' xdg-open (what
// Chromium-family browsers call), and the desktop portal's OpenURI (what sandboxed browsers call).
// xdg-utils 1.1.3 runs the first word of Exec as written, so an executable whose path would need
// quoting is named through a link of our own with a plain path. The portal asks the user to pick
// a program unless exactly one entry is associated with the scheme, so the installed package's
// entry, which names the same scheme, is taken out of this user's associations while ours is the
// default.
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/glib/handle.hpp"
#include "platform/xdg/desktop_files.hpp"
#include "platform/xdg/scheme_registrar.hpp"

namespace mirel::xdg {

namespace {

using glib::key_file_ptr;

// The file's text, nullopt when it does not exist, an error when it cannot be read.
result<std::optional<std::string>> read_text(const std::string& path) {
  glib::gchar_ptr contents;
  gsize length = 0;
  glib::gerror_out e;
  if (!g_file_get_contents(path.c_str(), contents.out(), &length, &e)) {
    if (e.get() && g_error_matches(e.get(), G_FILE_ERROR, G_FILE_ERROR_NOENT))
      return std::optional<std::string>();
    return make_error("cannot read " + path + ": " + e.message());
  }
  return std::optional<std::string>(std::string(contents.get(), length));
}

// Replaces the file in one step (a temporary file in the same folder, then a rename), so a reader
// sees the old text or the new, never half of it. A symbolic link (a managed dotfile) is followed
// and its target replaced, so the link survives.
result<void> replace_text(const std::string& path, const std::string& text) {
  std::string target = path;
  if (g_file_test(path.c_str(), G_FILE_TEST_IS_SYMLINK)) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return make_error("cannot follow " + path + ": " + std::strerror(errno));
    target = resolved;
    std::free(resolved);
  }
  glib::gchar_ptr dir(g_path_get_dirname(target.c_str()));
  if (g_mkdir_with_parents(dir.get(), 0700) != 0)
    return make_error(std::string("cannot create ") + dir.get() + ": " + std::strerror(errno));
  int mode = 0644;
  GStatBuf st;
  if (g_stat(target.c_str(), &st) == 0) mode = static_cast<int>(st.st_mode & 07777);
  glib::gerror_out e;
  if (!g_file_set_contents_full(target.c_str(), text.data(), static_cast<gssize>(text.size()),
                                G_FILE_SET_CONTENTS_CONSISTENT, mode, &e))
    return make_error("cannot write " + target + ": " + e.message());
  return {};
}

// The target of the symbolic link at `path`, empty when it is none.
std::string link_target(const std::string& path) {
  std::string buffer(4096, '\0');
  for (;;) {
    const auto n = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(n));
      return buffer;
    }
    if (buffer.size() >= (std::size_t{1} << 20)) return {};
    buffer.resize(buffer.size() * 2);
  }
}

// Where the link to an executable with an unplain path lives: a folder of our own in the user's
// state folder, which only this user may change. Its path is fixed: nothing a page or a link
// carries has a say in it.
std::string link_folder() {
  return std::string(g_get_user_state_dir()) + "/" + std::string(generated::identifier) +
         "/url-handler";
}
std::string link_path() { return link_folder() + "/" + std::string(generated::product_name); }

// The plain path of a link to `executable`, made or brought up to date; nullopt when there is none
// (the state folder's own path is not plain, or the folder is not this user's alone).
std::optional<std::string> program_link(const std::string& executable) {
  const std::string folder = link_folder(), link = link_path();
  if (!xdg::plain_program_path(link)) return std::nullopt;
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) return std::nullopt;
  // Someone else who could change the link could have our entry start their program with the
  // link, and the sign-in code it carries.
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return std::nullopt;
  if (link_target(link) == executable) return link;
  // Made beside it and renamed over it, so a launcher never finds the link missing or half made.
  const std::string fresh = folder + "/." + std::string(generated::product_name) + ".new";
  (void)::unlink(fresh.c_str());
  if (::symlink(executable.c_str(), fresh.c_str()) != 0) return std::nullopt;
  if (::rename(fresh.c_str(), link.c_str()) != 0) {
    (void)::unlink(fresh.c_str());
    return std::nullopt;
  }
  return link;
}

// The program path the entry names for `executable`: the executable itself when its path is plain,
// else a plain link to it. When neither can be had, the executable's own path, quoted: GIO and the
// portal still start it, xdg-utils cannot.
std::string entry_program(const std::string& executable) {
  // A relative path is refused with the entry; a link would make it relative to its own folder.
  if (xdg::plain_program_path(executable) || !executable.starts_with('/')) return executable;
  return program_link(executable).value_or(executable);
}

class xdg_scheme_registrar final : public services::scheme_registrar {
 public:
  // scheme_registrar:
  result<void> register_scheme(std::string_view scheme, const std::string& executable) override {
    const std::string entry_path = entry_file();
    auto existing = read_text(entry_path);
    if (!existing) return existing.err();
    // Keep the schemes an earlier registration by this same executable handed to the entry.
    std::vector<std::string> schemes;
    if (*existing && executable_matches(**existing, executable))
      schemes = xdg::entry_schemes(**existing);
    if (std::find(schemes.begin(), schemes.end(), scheme) == schemes.end())
      schemes.emplace_back(scheme);
    auto entry = xdg::url_handler_entry(entry_program(executable), schemes);
    if (!entry) return entry.err();
    if (!*existing || **existing != *entry) {
      if (auto r = replace_text(entry_path, *entry); !r) return r;
    }
    // The default must never name an entry the desktop cannot read. GLib (2.74) looks for the
    // program under its still-escaped name ("%%" for "%") and drops the entry when that file does
    // not exist, so a path with "%" ends here.
    if (!loadable(entry_path)) {
      (void)g_unlink(entry_path.c_str());
      if (exec_path(*entry) == link_path()) (void)g_unlink(link_path().c_str());
      return make_error("the desktop cannot read the handler entry for " + executable);
    }
    const auto mime_type = xdg::scheme_mime_type(scheme);
    // With the package's entry associated too, the portal would ask which of the two to start.
    const bool package_entry = !installed_entry(xdg::installed_desktop_id()).empty();
    if (auto r = edit_list(
            mimeapps_file(),
            [&](std::string_view text) {
              auto list = xdg::with_default_handler(text, mime_type, xdg::handler_desktop_id);
              if (!package_entry) return list;
              return xdg::with_removed_association(list, mime_type, xdg::installed_desktop_id());
            });
        !r)
      return r;
    // A desktop-specific list in the same folder is read before mimeapps.list, so a default
    // there sends the links (and the sign-in codes they carry) to another program. Such a list
    // is only edited when it names a default for the scheme; one that does not cannot override.
    for (const auto& path : desktop_list_files()) {
      auto r = edit_list(
          path,
          [&](std::string_view text) {
            const auto current = xdg::default_handlers(text, mime_type);
            if (!current || (!current->empty() && current->front() == xdg::handler_desktop_id))
              return std::string(text);
            return xdg::with_desktop_default(text, mime_type, xdg::handler_desktop_id);
          },
          false);
      if (!r) return r;
    }
    // The lists that come after ours (system folders, data folders) cannot win, but the lookup
    // is the judge: it also skips an entry it cannot load.
    const auto handler = effective_handler(mime_type);
    if (!same_file(handler, entry_path))
      return make_error("links of " + std::string(scheme) + ": still go to " +
                        (handler.empty() ? std::string("no program") : handler));
    return {};
  }

  result<void> unregister_scheme(std::string_view scheme) override {
    const std::string entry_path = entry_file();
    auto existing = read_text(entry_path);
    if (!existing) return existing.err();
    if (*existing) {
      auto schemes = xdg::entry_schemes(**existing);
      std::erase(schemes, std::string(scheme));
      if (schemes.empty()) {
        if (g_unlink(entry_path.c_str()) != 0 && errno != ENOENT)
          return make_error("cannot remove " + entry_path + ": " + std::strerror(errno));
        if (exec_path(**existing) == link_path()) (void)g_unlink(link_path().c_str());
      } else {
        auto entry = xdg::url_handler_entry(exec_path(**existing), schemes);
        if (!entry) return entry.err();
        if (auto r = replace_text(entry_path, *entry); !r) return r;
      }
    }
    const auto mime_type = xdg::scheme_mime_type(scheme);
    for (const auto& path : desktop_list_files()) {
      auto r = edit_list(
          path,
          [&](std::string_view text) {
            return xdg::without_handler(text, mime_type, xdg::handler_desktop_id);
          },
          false);
      if (!r) return r;
    }
    return edit_list(mimeapps_file(), [&](std::string_view text) {
      return xdg::without_removed_association(
          xdg::without_handler(text, mime_type, xdg::handler_desktop_id), mime_type,
          xdg::installed_desktop_id());
    });
  }

  result<bool> is_registered(std::string_view scheme, const std::string& executable) override {
    auto entry = read_text(entry_file());
    if (!entry) return entry.err();
    if (!*entry || !executable_matches(**entry, executable)) return false;
    const auto schemes = xdg::entry_schemes(**entry);
    if (std::find(schemes.begin(), schemes.end(), scheme) == schemes.end()) return false;
    // What the desktop does with a link, not what our own list says: a desktop-specific list, or
    // an entry the desktop cannot load, decides it as well.
    return same_file(effective_handler(xdg::scheme_mime_type(scheme)), entry_file());
  }

 private:
  // GLib reads $XDG_DATA_HOME and $XDG_CONFIG_HOME and falls back to ~/.local/share and ~/.config.
  static std::string entry_file() {
    return std::string(g_get_user_data_dir()) + "/applications/" +
           std::string(xdg::handler_desktop_id);
  }
  static std::string mimeapps_file() {
    return std::string(g_get_user_config_dir()) + "/mimeapps.list";
  }
  // The desktop-specific lists of the user's config folder, the only ones read before
  // mimeapps.list there; the system's and the data folders' lists all come after it.
  static std::vector<std::string> desktop_list_files() {
    std::vector<std::string> paths;
    const char* desktops = g_getenv("XDG_CURRENT_DESKTOP");
    for (const auto& name : xdg::desktop_list_names(desktops ? desktops : ""))
      paths.push_back(std::string(g_get_user_config_dir()) + "/" + name);
    return paths;
  }

  // The desktop entry file that opening a link of `mime_type` starts, empty for none, found as
  // GIO's lookup finds it: the Default Applications lists of every folder in order (the user's
  // config folder, the system's, then the data folders' applications/), desktop-specific lists
  // before mimeapps.list in each, and the first named entry that can be loaded wins. This is not
  // asked of GIO in-process: GIO reads the lists once and then follows them through a monitor
  // of each folder, so it lags a registration just written, and never sees a list edited through
  // a symbolic link.
  static std::string effective_handler(const std::string& mime_type) {
    const char* current = g_getenv("XDG_CURRENT_DESKTOP");
    const auto desktop_lists = xdg::desktop_list_names(current ? current : "");
    std::vector<std::pair<std::string, bool>> folders;  // with whether it is a data folder
    folders.emplace_back(g_get_user_config_dir(), false);
    for (auto dir = g_get_system_config_dirs(); *dir; ++dir) folders.emplace_back(*dir, false);
    folders.emplace_back(std::string(g_get_user_data_dir()) + "/applications", true);
    for (auto dir = g_get_system_data_dirs(); *dir; ++dir)
      folders.emplace_back(std::string(*dir) + "/applications", true);

    for (const auto& [folder, data] : folders) {
      std::vector<std::string> names = desktop_lists;
      names.emplace_back("mimeapps.list");
      if (data) names.emplace_back("defaults.list");  // the old name, still read after the rest
      for (const auto& name : names) {
        for (const auto& id : default_ids(folder + "/" + name, mime_type)) {
          auto file = installed_entry(id);
          if (!file.empty()) return file;
        }
      }
    }
    return {};
  }

  // The Default Applications list of `mime_type` in the list file at `path`, read by GLib's
  // key-file reader as GIO reads it.
  static std::vector<std::string> default_ids(const std::string& path,
                                              const std::string& mime_type) {
    key_file_ptr key_file(g_key_file_new());
    if (!g_key_file_load_from_file(key_file.get(), path.c_str(), G_KEY_FILE_NONE, nullptr))
      return {};
    gsize count = 0;
    const glib::gstrv_ptr ids(g_key_file_get_string_list(key_file.get(), "Default Applications",
                                                         mime_type.c_str(), &count, nullptr));
    std::vector<std::string> out;
    for (gsize i = 0; ids && i < count; ++i)
      if (*ids.get()[i]) out.emplace_back(ids.get()[i]);
    return out;
  }

  // The file of desktop entry `id` in the first data folder that has it, if the desktop can load
  // it; an id stands for a path below applications/ with "/" written "-".
  static std::string installed_entry(const std::string& id) {
    if (id.find('/') != std::string::npos || id.starts_with('.')) return {};
    std::vector<std::string> roots{std::string(g_get_user_data_dir()) + "/applications"};
    for (auto dir = g_get_system_data_dirs(); *dir; ++dir)
      roots.push_back(std::string(*dir) + "/applications");
    for (const auto& root : roots) {
      const auto file = find_entry(root, id);
      if (file.empty()) continue;
      return loadable(file) ? file : std::string();
    }
    return {};
  }

  // `rest` of an id below `folder`: as a file, or with its first "-" as a subfolder.
  static std::string find_entry(const std::string& folder, std::string_view rest, int depth = 0) {
    const auto direct = folder + "/" + std::string(rest);
    if (g_file_test(direct.c_str(), G_FILE_TEST_IS_REGULAR)) return direct;
    if (depth >= 4) return {};
    for (auto dash = rest.find('-'); dash != std::string_view::npos;
         dash = rest.find('-', dash + 1)) {
      const auto sub = folder + "/" + std::string(rest.substr(0, dash));
      if (!g_file_test(sub.c_str(), G_FILE_TEST_IS_DIR)) continue;
      auto found = find_entry(sub, rest.substr(dash + 1), depth + 1);
      if (!found.empty()) return found;
    }
    return {};
  }

  // The first Exec argument as a desktop launcher reads it: the program the entry runs.
  static std::string exec_path(const std::string& entry_text) {
    key_file_ptr key_file(g_key_file_new());
    if (!g_key_file_load_from_data(key_file.get(), entry_text.data(), entry_text.size(),
                                   G_KEY_FILE_NONE, nullptr))
      return {};
    glib::gchar_ptr exec(g_key_file_get_string(key_file.get(), "Desktop Entry", "Exec", nullptr));
    if (!exec) return {};
    gint argc = 0;
    glib::gstrv_ptr argv;
    if (!g_shell_parse_argv(exec.get(), &argc, argv.out(), nullptr)) return {};
    const std::string program = argc > 0 ? argv.get()[0] : "";
    // Field codes are expanded after unquoting: "%%" stands for "%".
    std::string unescaped;
    for (std::size_t i = 0; i < program.size(); ++i) {
      unescaped += program[i];
      if (program[i] == '%' && i + 1 < program.size() && program[i + 1] == '%') ++i;
    }
    return unescaped;
  }

  static bool same_file(const std::string& a, const std::string& b) {
    GStatBuf sa, sb;
    return !a.empty() && g_stat(a.c_str(), &sa) == 0 && g_stat(b.c_str(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  }

  static bool loadable(const std::string& entry_path) {
    auto info = glib::adopt_ref(g_desktop_app_info_new_from_filename(entry_path.c_str()));
    return info != nullptr;
  }

  // Whether the entry starts `executable`, by its own path or through our link to it.
  static bool executable_matches(const std::string& entry_text, const std::string& executable) {
    const auto program = exec_path(entry_text);
    return program == executable || (program == link_path() && link_target(program) == executable);
  }

  // Rewrites the list at `path` when `edit` changes it; a missing file is created only when
  // `create` says so.
  template <class Edit>
  static result<void> edit_list(const std::string& path, Edit edit, bool create = true) {
    auto existing = read_text(path);
    if (!existing) return existing.err();
    if (!*existing && !create) return {};
    const std::string before = existing->value_or("");
    const std::string after = edit(before);
    if (*existing && after == before) return {};
    return replace_text(path, after);
  }
};

}  // namespace

std::unique_ptr<services::scheme_registrar> make_scheme_registrar() {
  return std::make_unique<xdg_scheme_registrar>();
}

}  // namespace mirel::xdg
