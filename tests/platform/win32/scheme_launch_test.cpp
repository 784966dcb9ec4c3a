// The registered open command of a URL scheme, run as Explorer and browsers run it: ShellExecuteExW
// on a link of the scheme, which reads the scheme's shell\open\command under
// HKEY_CURRENT_USER\Software\Classes, puts the link in place of %1 and starts the program. The
// program is argv_recorder.exe, copied to each install folder, which writes the arguments as the
// shell reads its own.
#include <windows.h>

#include <gtest/gtest.h>
#include <shellapi.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win32/handle.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/win32_platform.hpp"

namespace mirel::win32 {
namespace {

// A scheme of the test's own: the shell's tests in the same Wine prefix register "mirel" itself.
constexpr const char* test_scheme = "mirel-launch-test";

std::wstring directory_of(const std::wstring& path) { return path.substr(0, path.rfind(L'\\')); }

std::wstring temp_folder() {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD n = ::GetTempPathW(MAX_PATH + 1, buffer);
  std::wstring path(buffer, n);
  if (!path.empty() && path.back() == L'\\') path.pop_back();
  return path;
}

bool make_folders(const std::wstring& path) {
  for (std::size_t at = path.find(L'\\', 3); at != std::wstring::npos;
       at = path.find(L'\\', at + 1))
    ::CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
  return ::CreateDirectoryW(path.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS;
}

std::wstring read_command(HKEY root, const std::wstring& key) {
  wchar_t value[2048];
  DWORD size = sizeof value;
  if (::RegGetValueW(root, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value, &size) !=
      ERROR_SUCCESS)
    return {};
  return value;
}

bool set_value(HKEY root, const std::wstring& key, const wchar_t* name, const std::wstring& value) {
  return ::RegSetKeyValueW(root, key.c_str(), name, REG_SZ, value.c_str(),
                           static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) ==
         ERROR_SUCCESS;
}

// Windows reads HKEY_CLASSES_ROOT as the user's classes over the machine's; Wine 8 reads only the
// machine's. Under Wine the user's registration is copied there, as written, for the launch.
class classes_root_view {
 public:
  explicit classes_root_view(std::wstring scheme) : m_key(L"Software\\Classes\\" + scheme) {}
  ~classes_root_view() {
    if (m_copied) ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, m_key.c_str());
  }
  classes_root_view(const classes_root_view&) = delete;
  classes_root_view& operator=(const classes_root_view&) = delete;

  // The command the launch runs: the user's, as HKEY_CLASSES_ROOT shows it.
  bool show(const std::wstring& scheme) {
    const std::wstring command_key = L"\\shell\\open\\command";
    const auto command = read_command(HKEY_CURRENT_USER, m_key + command_key);
    if (command.empty()) return false;
    if (read_command(HKEY_CLASSES_ROOT, scheme + command_key) == command) return true;
    m_copied = true;
    return set_value(HKEY_LOCAL_MACHINE, m_key, nullptr, L"URL:" + scheme) &&
           set_value(HKEY_LOCAL_MACHINE, m_key, L"URL Protocol", L"") &&
           set_value(HKEY_LOCAL_MACHINE, m_key + command_key, nullptr, command) &&
           read_command(HKEY_CLASSES_ROOT, scheme + command_key) == command;
  }

 private:
  std::wstring m_key;
  bool m_copied = false;
};

std::string read_file(const std::wstring& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct install_case {
  const char* name;
  std::wstring folder;  // below the test's own temporary folder
};

const std::vector<install_case> installs = {
    {"per-user install", L"Programs\\mirel"},
    {"spaces", L"Program Files (x86)\\mirel app"},
    // Every character a Windows file name may hold that a command line or cmd gives a meaning to.
    {"hostile path", L"a&b^c (x86)\\m;i=r,e'l! [1] {2} #3 @$x ~+`"},
    {"non-ASCII", L"\u00e9t\u00e9\\\u30df\u30ec\u30eb"},
};

// Links as a provider's redirect hands them over, percent-encoding and all.
const std::vector<std::string> links = {
    std::string(test_scheme) + "://cb/done?code=SECRET123&state=a%20b#frag",
    std::string(test_scheme) + ":cb?x=1&y=%22q%22^&z=%25USERPROFILE%25",
};

TEST(scheme_open_command, starts_the_program_with_exactly_the_link) {
  const std::wstring root =
      temp_folder() + L"\\mirel-scheme-" + std::to_wstring(::GetCurrentProcessId());
  const std::wstring record = root + L"\\argv.txt";
  ASSERT_TRUE(make_folders(root));
  ASSERT_TRUE(::SetEnvironmentVariableW(L"MIREL_TEST_ARGV_FILE", record.c_str()));
  const std::wstring recorder = directory_of(module_path()) + L"\\argv_recorder.exe";
  auto registrar = make_registry_scheme_registrar(L"Software\\Classes");

  for (const auto& install : installs) {
    SCOPED_TRACE(install.name);
    const std::wstring folder = root + L"\\" + install.folder;
    ASSERT_TRUE(make_folders(folder)) << to_utf8(folder);
    const std::wstring program = folder + L"\\mirel.exe";
    ASSERT_TRUE(::CopyFileW(recorder.c_str(), program.c_str(), FALSE)) << to_utf8(program);
    const auto registered = registrar->register_scheme(test_scheme, to_utf8(program));
    ASSERT_TRUE(registered) << registered.err().message;
    classes_root_view view(to_wide(test_scheme));
    ASSERT_TRUE(view.show(to_wide(test_scheme)))
        << "the registered command is not the one launched";

    for (const auto& link : links) {
      SCOPED_TRACE(link);
      ::DeleteFileW(record.c_str());
      const std::wstring file = to_wide(link);
      SHELLEXECUTEINFOW info{};
      info.cbSize = sizeof info;
      info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
      info.lpVerb = L"open";
      info.lpFile = file.c_str();
      info.nShow = SW_SHOWNORMAL;
      ASSERT_TRUE(::ShellExecuteExW(&info)) << "ShellExecuteExW failed: " << ::GetLastError();
      const unique_handle started(info.hProcess);
      ASSERT_TRUE(started) << "ShellExecuteExW started no process";
      ASSERT_EQ(::WaitForSingleObject(started.get(), 60000), WAIT_OBJECT_0)
          << "timed out after 60 s waiting for the started program to exit";
      DWORD status = 1;
      ASSERT_TRUE(::GetExitCodeProcess(started.get(), &status));
      ASSERT_EQ(status, 0u) << "the recorder could not write its record";
      EXPECT_EQ(read_file(record), "2\n" + to_utf8(program) + "\n" + link + "\n");
    }
    ASSERT_TRUE(registrar->unregister_scheme(test_scheme));
  }
  ::SetEnvironmentVariableW(L"MIREL_TEST_ARGV_FILE", nullptr);
  ::DeleteFileW(record.c_str());
}

}  // namespace
}  // namespace mirel::win32
