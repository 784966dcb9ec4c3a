// Registering a URL scheme for the current user: a desktop entry in $XDG_DATA_HOME/applications
// that runs this executable with the link, made the scheme's default in
// $XDG_CONFIG_HOME/mimeapps.list.
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gtk/gobject_ptr.hpp"
#include "services/deep_link/scheme_registrar.hpp"
#include "services/deep_link/xdg_desktop_files.hpp"

namespace mirel::services {

namespace {

struct key_file_free {
  void operator()(GKeyFile* k) const noexcept { g_key_file_free(k); }
};
using key_file_ptr = std::unique_ptr<GKeyFile, key_file_free>;

// The file's text, nullopt when it does not exist, an error when it cannot be read.
result<std::optional<std::string>> read_text(const std::string& path) {
  gchar* contents = nullptr;
  gsize length = 0;
  platform::gerror_out e;
  if (!g_file_get_contents(path.c_str(), &contents, &length, &e)) {
    if (e.get() && g_error_matches(e.get(), G_FILE_ERROR, G_FILE_ERROR_NOENT))
      return std::optional<std::string>();
    return make_error("cannot read " + path + ": " + e.message());
  }
  std::string text(contents, length);
  g_free(contents);
  return std::optional<std::string>(std::move(text));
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
  platform::gchar_ptr dir(g_path_get_dirname(target.c_str()));
  if (g_mkdir_with_parents(dir.get(), 0700) != 0)
    return make_error(std::string("cannot create ") + dir.get() + ": " + std::strerror(errno));
  int mode = 0644;
  GStatBuf st;
  if (g_stat(target.c_str(), &st) == 0) mode = static_cast<int>(st.st_mode & 07777);
  platform::gerror_out e;
  if (!g_file_set_contents_full(target.c_str(), text.data(), static_cast<gssize>(text.size()),
                                G_FILE_SET_CONTENTS_CONSISTENT, mode, &e))
    return make_error("cannot write " + target + ": " + e.message());
  return {};
}

class xdg_scheme_registrar final : public scheme_registrar {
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
    auto entry = xdg::url_handler_entry(executable, schemes);
    if (!entry) return entry.err();
    if (!*existing || **existing != *entry) {
      if (auto r = replace_text(entry_path, *entry); !r) return r;
    }
    // The default must never name an entry the desktop cannot read. GLib (2.74) looks for the
    // program under its still-escaped name ("%%" for "%") and drops the entry when that file does
    // not exist, so a path with "%" ends here.
    if (!loadable(entry_path)) {
      (void)g_unlink(entry_path.c_str());
      return make_error("the desktop cannot read the handler entry for " + executable);
    }
    return edit_mimeapps([&](std::string_view text) {
      return xdg::with_default_handler(text, xdg::scheme_mime_type(scheme),
                                       xdg::handler_desktop_id);
    });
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
      } else {
        auto entry = xdg::url_handler_entry(exec_path(**existing), schemes);
        if (!entry) return entry.err();
        if (auto r = replace_text(entry_path, *entry); !r) return r;
      }
    }
    return edit_mimeapps([&](std::string_view text) {
      return xdg::without_handler(text, xdg::scheme_mime_type(scheme), xdg::handler_desktop_id);
    });
  }

  result<bool> is_registered(std::string_view scheme, const std::string& executable) override {
    auto entry = read_text(entry_file());
    if (!entry) return entry.err();
    if (!*entry || !executable_matches(**entry, executable)) return false;
    const auto schemes = xdg::entry_schemes(**entry);
    if (std::find(schemes.begin(), schemes.end(), scheme) == schemes.end()) return false;
    auto mimeapps = read_text(mimeapps_file());
    if (!mimeapps) return mimeapps.err();
    return *mimeapps && xdg::is_default_handler(**mimeapps, xdg::scheme_mime_type(scheme),
                                                xdg::handler_desktop_id);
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

  // The first Exec argument as a desktop launcher reads it: the program the entry runs.
  static std::string exec_path(const std::string& entry_text) {
    key_file_ptr key_file(g_key_file_new());
    if (!g_key_file_load_from_data(key_file.get(), entry_text.data(), entry_text.size(),
                                   G_KEY_FILE_NONE, nullptr))
      return {};
    platform::gchar_ptr exec(
        g_key_file_get_string(key_file.get(), "Desktop Entry", "Exec", nullptr));
    if (!exec) return {};
    gint argc = 0;
    gchar** argv_raw = nullptr;
    if (!g_shell_parse_argv(exec.get(), &argc, &argv_raw, nullptr)) return {};
    const platform::gstrv_ptr argv(argv_raw);
    const std::string program = argc > 0 ? argv.get()[0] : "";
    // Field codes are expanded after unquoting: "%%" stands for "%".
    std::string unescaped;
    for (std::size_t i = 0; i < program.size(); ++i) {
      unescaped += program[i];
      if (program[i] == '%' && i + 1 < program.size() && program[i + 1] == '%') ++i;
    }
    return unescaped;
  }

  static bool loadable(const std::string& entry_path) {
    auto info = platform::adopt_ref(g_desktop_app_info_new_from_filename(entry_path.c_str()));
    return info != nullptr;
  }

  static bool executable_matches(const std::string& entry_text, const std::string& executable) {
    return exec_path(entry_text) == executable;
  }

  template <class Edit>
  static result<void> edit_mimeapps(Edit edit) {
    const std::string path = mimeapps_file();
    auto existing = read_text(path);
    if (!existing) return existing.err();
    const std::string before = existing->value_or("");
    const std::string after = edit(before);
    if (*existing && after == before) return {};
    return replace_text(path, after);
  }
};

}  // namespace

std::unique_ptr<scheme_registrar> make_scheme_registrar() {
  return std::make_unique<xdg_scheme_registrar>();
}

}  // namespace mirel::services
