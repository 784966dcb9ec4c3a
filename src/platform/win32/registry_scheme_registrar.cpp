// Per-user URL scheme registration: HKEY_CURRENT_USER\Software\Classes\<scheme>, which needs no
// elevation and touches no other user's or the machine's settings.
#include <windows.h>

#include "platform/win32/handle.hpp"
#include "platform/win32/rules.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/win32_platform.hpp"

namespace mirel::win32 {

namespace {

result<void> set_string(HKEY key, const wchar_t* name, const std::wstring& value) {
  // The size is in bytes and counts the terminator, as REG_SZ data should: with two-byte wchar_t,
  // "URL:abc" is 7 characters and goes in as 16 bytes, an empty value as 2.
  const LSTATUS status =
      ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  if (status != ERROR_SUCCESS) return make_error(system_error("cannot write the registry", status));
  return {};
}

// Opens the key if it exists, so registering again overwrites the old values. Missing keys along
// `path` are created too.
result<unique_key> create_key(HKEY parent, const std::wstring& path) {
  HKEY key = nullptr;
  const LSTATUS status =
      ::RegCreateKeyExW(parent, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE | KEY_QUERY_VALUE, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS)
    return make_error(system_error("cannot create a registry key", status));
  return unique_key(key);
}

class registry_scheme_registrar final : public services::scheme_registrar {
 public:
  explicit registry_scheme_registrar(std::wstring classes) : m_classes(std::move(classes)) {}

  result<void> register_scheme(std::string_view scheme, const std::string& executable) override {
    if (!is_valid_scheme(scheme)) return make_error("not a URL scheme: " + std::string(scheme));
    const std::wstring program = executable.empty() ? module_path() : to_wide(executable);
    // Built before any key is touched, so a program that yields no command leaves the registry as
    // it was.
    auto command = scheme_command_line(program);
    if (!command) return command.err();
    const std::wstring name = to_wide(scheme);
    auto key = create_key(HKEY_CURRENT_USER, m_classes + L"\\" + name);
    if (!key) return key.err();
    if (auto r = set_string(key->get(), nullptr, L"URL:" + name); !r) return r;
    // Windows takes the key for a URL scheme because this value exists; its data stays empty.
    if (auto r = set_string(key->get(), L"URL Protocol", L""); !r) return r;
    auto open = create_key(key->get(), L"shell\\open\\command");
    if (!open) return open.err();
    // Written last. is_registered reads this value alone, so a first registration that fails
    // earlier does not count as registered.
    return set_string(open->get(), nullptr, *command);
  }

  result<void> unregister_scheme(std::string_view scheme) override {
    // Must come before the path is built, since everything below that path is deleted.
    if (!is_valid_scheme(scheme)) return make_error("not a URL scheme: " + std::string(scheme));
    const std::wstring path = m_classes + L"\\" + to_wide(scheme);
    LSTATUS status = ::RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str());
    // If the tree delete has already taken the key itself, this gives ERROR_FILE_NOT_FOUND, which
    // counts as success below, as does a scheme that was never registered.
    if (status == ERROR_SUCCESS) status = ::RegDeleteKeyW(HKEY_CURRENT_USER, path.c_str());
    if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) return {};
    return make_error(system_error("cannot remove the scheme's registration", status));
  }

  result<bool> is_registered(std::string_view scheme, const std::string& executable) override {
    if (!is_valid_scheme(scheme)) return make_error("not a URL scheme: " + std::string(scheme));
    auto expected = scheme_command_line(executable.empty() ? module_path() : to_wide(executable));
    if (!expected) return expected.err();
    // Room for 2047 characters and the terminator. A longer command ends as an error, not as
    // false.
    wchar_t value[2048];
    DWORD size = sizeof value;
    const std::wstring path = m_classes + L"\\" + to_wide(scheme) + L"\\shell\\open\\command";
    const LSTATUS status = ::RegGetValueW(HKEY_CURRENT_USER, path.c_str(), nullptr, RRF_RT_REG_SZ,
                                          nullptr, value, &size);
    if (status == ERROR_FILE_NOT_FOUND) return false;
    if (status != ERROR_SUCCESS)
      return make_error(system_error("cannot read the registry", status));
    // An exact, case-sensitive match: another program's command, or the same path in other case,
    // gives false.
    return std::wstring(value) == *expected;
  }

 private:
  // Key path below HKEY_CURRENT_USER, without a trailing backslash: the methods add it before the
  // scheme.
  std::wstring m_classes;
};

}  // namespace

std::unique_ptr<services::scheme_registrar> make_registry_scheme_registrar(std::wstring classes) {
  return std::make_unique<registry_scheme_registrar>(std::move(classes));
}

}  // namespace mirel::win32
