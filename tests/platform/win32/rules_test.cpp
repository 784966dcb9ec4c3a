// The Windows backend's decisions as tables, and its registry and single-instance services
// against the real registry and real pipes (Wine's, in the test prefix).
#include "platform/win32/rules.hpp"

#include <windows.h>

#include <gtest/gtest.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "platform/win32/wide.hpp"
#include "platform/win32/win32_platform.hpp"

namespace mirel::win32 {
namespace {

TEST(scheme_command_line, quotes_the_program_and_the_link) {
  struct row {
    std::wstring path;
    std::wstring expected;  // empty: refused
  };
  const std::vector<row> rows = {
      {L"C:\\Program Files\\mirel\\mirel.exe", L"\"C:\\Program Files\\mirel\\mirel.exe\" \"%1\""},
      {L"C:\\Users\\Ana Lyn\\AppData\\Local\\Programs\\mirel\\mirel.exe",
       L"\"C:\\Users\\Ana Lyn\\AppData\\Local\\Programs\\mirel\\mirel.exe\" \"%1\""},
      {L"C:\\a&b^c (x86)\\m;i=r,e'l\\mirel.exe",
       L"\"C:\\a&b^c (x86)\\m;i=r,e'l\\mirel.exe\" \"%1\""},
      {L"C:\\\u00e9t\u00e9\\\u30df\u30ec\u30eb\\mirel.exe",
       L"\"C:\\\u00e9t\u00e9\\\u30df\u30ec\u30eb\\mirel.exe\" \"%1\""},
      {L"\\\\server\\share\\mirel.exe", L"\"\\\\server\\share\\mirel.exe\" \"%1\""},
      // The shell would put the link in place of %1 inside the path.
      {L"C:\\100%1\\mirel.exe", L""},
      {L"C:\\%USERPROFILE%\\mirel.exe", L""},
      // A quote would end the quoted path early.
      {L"C:\\x\" \"evil.exe\\mirel.exe", L""},
      // A trailing backslash escapes the closing quote.
      {L"C:\\mirel\\", L""},
      {L"C:\\mirel\nx\\mirel.exe", L""},
      {L"mirel.exe", L""},
      {L"\\mirel.exe", L""},
      {L"", L""},
  };
  for (const auto& r : rows) {
    const auto line = scheme_command_line(r.path);
    if (r.expected.empty()) {
      EXPECT_FALSE(line) << to_utf8(r.path);
    } else {
      ASSERT_TRUE(line) << to_utf8(r.path) << ": " << line.err().message;
      EXPECT_EQ(*line, r.expected);
    }
  }
}

TEST(scheme_command_line, survives_the_round_trip_through_the_command_line_parser) {
  const std::wstring path = L"C:\\Program Files (x86)\\a b\\mirel.exe";
  const std::wstring link = L"mirel://cb?x=1&y=\"2\"#z";
  auto line = scheme_command_line(path);
  ASSERT_TRUE(line);
  std::wstring launched = *line;
  launched.replace(launched.find(L"%1"), 2,
                   link.substr(0, link.find(L'"')));  // a link has no quote
  int count = 0;
  const mirel::win32::local_ptr<wchar_t*> argv(::CommandLineToArgvW(launched.c_str(), &count));
  ASSERT_EQ(count, 2);
  EXPECT_EQ(argv.get()[0], path);
  EXPECT_EQ(argv.get()[1], link.substr(0, link.find(L'"')));
}

TEST(instance_names, derive_from_the_identifier_the_user_and_the_session) {
  const auto names = make_instance_names("io.quorvane.desktop", "S-1-5-21-1-2-3-1001", 1);
  ASSERT_TRUE(names);
  EXPECT_EQ(names->mutex, L"Local\\io.quorvane.desktop.S-1-5-21-1-2-3-1001.1.instance");
  EXPECT_EQ(names->pipe, L"\\\\.\\pipe\\io.quorvane.desktop.S-1-5-21-1-2-3-1001.1.launch");
  for (const auto& [user, session] : std::vector<std::pair<std::string, DWORD>>{
           {"S-1-5-21-1-2-3-1002", 1}, {"S-1-5-21-1-2-3-1001", 2}}) {
    const auto other = make_instance_names("io.quorvane.desktop", user, session);
    ASSERT_TRUE(other);
    EXPECT_NE(names->pipe, other->pipe) << user << " " << session;
    EXPECT_NE(names->mutex, other->mutex) << user << " " << session;
  }
  for (const auto& [app, user] :
       std::vector<std::pair<std::string, std::string>>{{"io.quorvane.desktop", ""},
                                                        {"", "S-1-5-21-1"},
                                                        {"io\\quorvane", "S-1-5-21-1"},
                                                        {"io.quorvane.desktop", "S-1-5\\..\\x"},
                                                        {"io.quorvane.desktop", "S 1"},
                                                        {std::string(200, 'a'), "S-1"}})
    EXPECT_FALSE(make_instance_names(app, user, 1)) << app << " / " << user;
}

TEST(launch_message, round_trips_arguments_and_directory) {
  const std::vector<std::string> args = {"C:\\mirel\\mirel.exe", "mirel://cb?x#y", "",
                                         "a \"quoted\"\nline", "\xc3\xa9t\xc3\xa9"};
  const auto decoded = decode_launch(encode_launch(args, "C:\\Users\\ana"));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->args, args);
  EXPECT_EQ(decoded->cwd, "C:\\Users\\ana");
  for (const char* bad : {"", "[]", "{}", "{\"args\":[1],\"cwd\":\"x\"}", "{\"args\":[],\"cwd\":3}",
                          "{\"args\":\"x\",\"cwd\":\"x\"}", "not json"})
    EXPECT_FALSE(decode_launch(bad)) << bad;
  EXPECT_FALSE(decode_launch(std::string(max_launch_message + 1, ' ')));
}

TEST(opener, sends_only_web_addresses_to_the_browser) {
  const std::vector<std::pair<std::string, bool>> rows = {
      {"https://login.idp.example/auth/v1/authorize?x=1", true},
      {"http://example.org/", true},
      {"HTTPS://EXAMPLE.ORG/", true},
      {"mailto:a@example.org", false},
      {"tel:+123", false},
      {"file:///C:/Windows/System32/calc.exe", false},
      {"mirel://cb", false},
      {"ms-settings:", false},
      {"javascript:alert(1)", false},
      {"C:\\Windows\\notepad.exe", false},
      {"\\\\server\\share\\x.exe", false},
      {"https", false},
      {"", false},
  };
  for (const auto& [href, allowed] : rows) EXPECT_EQ(is_browser_scheme(href), allowed) << href;
}

TEST(opener, refuses_other_schemes_before_the_shell_sees_them) {
  auto opener = make_shell_url_opener();
  for (const char* href : {"mailto:a@example.org", "tel:+1", "file:///C:/x.exe"}) {
    auto target = url::parse(href);
    ASSERT_TRUE(target) << href;
    EXPECT_FALSE(opener->open(*target)) << href;
  }
}

TEST(attention, levels_map_to_flash_flags) {
  const auto critical = flash_for(toolkit::attention_type::critical);
  EXPECT_EQ(critical.flags, static_cast<DWORD>(FLASHW_ALL | FLASHW_TIMERNOFG));
  EXPECT_EQ(critical.count, 0u);
  const auto informational = flash_for(toolkit::attention_type::informational);
  EXPECT_EQ(informational.flags, static_cast<DWORD>(FLASHW_TRAY));
  EXPECT_EQ(informational.count, 1u);
}

std::wstring read_value(const std::wstring& key, const wchar_t* name) {
  wchar_t value[1024];
  DWORD size = sizeof value;
  if (::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_REG_SZ, nullptr, value, &size) !=
      ERROR_SUCCESS)
    return L"<missing>";
  return value;
}

TEST(registry_scheme_registrar, writes_the_scheme_keys_and_nothing_else) {
  const std::wstring classes = L"Software\\mirel-tests\\Classes";
  ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\mirel-tests");
  auto registrar = make_registry_scheme_registrar(classes);
  const std::string exe = "C:\\Program Files\\mirel\\mirel.exe";
  ASSERT_TRUE(registrar->register_scheme("mirel", exe));
  ASSERT_TRUE(registrar->register_scheme("mirel", exe));  // again at the next start
  EXPECT_EQ(read_value(classes + L"\\mirel", nullptr), L"URL:mirel");
  EXPECT_EQ(read_value(classes + L"\\mirel", L"URL Protocol"), L"");
  EXPECT_EQ(read_value(classes + L"\\mirel\\shell\\open\\command", nullptr),
            L"\"C:\\Program Files\\mirel\\mirel.exe\" \"%1\"");
  auto registered = registrar->is_registered("mirel", exe);
  ASSERT_TRUE(registered);
  EXPECT_TRUE(*registered);
  registered = registrar->is_registered("mirel", "C:\\elsewhere\\mirel.exe");
  ASSERT_TRUE(registered);
  EXPECT_FALSE(*registered);

  // Only the scheme's own key exists under the classes key.
  HKEY root = nullptr;
  ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, classes.c_str(), 0, KEY_READ, &root), ERROR_SUCCESS);
  DWORD subkeys = 0, values = 0;
  ::RegQueryInfoKeyW(root, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                     nullptr, nullptr, nullptr);
  ::RegCloseKey(root);
  EXPECT_EQ(subkeys, 1u);
  EXPECT_EQ(values, 0u);

  EXPECT_FALSE(registrar->register_scheme("..\\Software", exe));
  EXPECT_FALSE(registrar->register_scheme("mirel", "C:\\100%1\\mirel.exe"));
  ASSERT_TRUE(registrar->unregister_scheme("mirel"));
  registered = registrar->is_registered("mirel", exe);
  ASSERT_TRUE(registered);
  EXPECT_FALSE(*registered);
  ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\mirel-tests");
}

TEST(judge_pipe_server, trusts_only_its_own_account_at_its_level_or_above_outside_containers) {
  constexpr DWORD low = SECURITY_MANDATORY_LOW_RID, medium = SECURITY_MANDATORY_MEDIUM_RID,
                  medium_plus = SECURITY_MANDATORY_MEDIUM_RID + 0x100,
                  high = SECURITY_MANDATORY_HIGH_RID, system = SECURITY_MANDATORY_SYSTEM_RID;
  const std::string me = "S-1-5-21-1-2-3-1001", other = "S-1-5-21-1-2-3-1002";
  struct row {
    const char* name;
    token_facts server, self;
    pipe_server_verdict expected;
  };
  const row rows[] = {
      {"same account, same level",
       {me, medium, false},
       {me, medium, false},
       pipe_server_verdict::trusted},
      {"a higher level serves (an elevated primary)",
       {me, high, false},
       {me, medium, false},
       pipe_server_verdict::trusted},
      {"medium plus serves medium",
       {me, medium_plus, false},
       {me, medium, false},
       pipe_server_verdict::trusted},
      {"what Wine shows: both high",
       {me, high, false},
       {me, high, false},
       pipe_server_verdict::trusted},
      {"low serves medium",
       {me, low, false},
       {me, medium, false},
       pipe_server_verdict::lower_integrity},
      {"untrusted serves medium",
       {me, 0, false},
       {me, medium, false},
       pipe_server_verdict::lower_integrity},
      {"medium serves an elevated launch",
       {me, medium, false},
       {me, high, false},
       pipe_server_verdict::lower_integrity},
      {"medium serves medium plus",
       {me, medium, false},
       {me, medium_plus, false},
       pipe_server_verdict::lower_integrity},
      {"an AppContainer at low",
       {me, low, true},
       {me, medium, false},
       pipe_server_verdict::app_container},
      {"an AppContainer claiming a high level",
       {me, high, true},
       {me, medium, false},
       pipe_server_verdict::app_container},
      {"an AppContainer serves one",
       {me, low, true},
       {me, low, true},
       pipe_server_verdict::app_container},
      {"a low launch served at medium",
       {me, medium, false},
       {me, low, false},
       pipe_server_verdict::trusted},
      {"another account, even as SYSTEM",
       {other, system, false},
       {me, medium, false},
       pipe_server_verdict::another_account},
      {"another account at the same level",
       {other, medium, false},
       {me, medium, false},
       pipe_server_verdict::another_account},
      {"a server whose account is unknown",
       {"", high, false},
       {"", medium, false},
       pipe_server_verdict::another_account},
      {"a prefix of the account",
       {"S-1-5-21-1-2-3-100", medium, false},
       {me, medium, false},
       pipe_server_verdict::another_account},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(judge_pipe_server(r.server, r.self), r.expected);
  }
}

TEST(pipe_instance_channel, a_later_launch_hands_over_to_the_primary) {
  const std::string app_id = "io.quorvane.desktop.test" + std::to_string(::GetCurrentProcessId());
  auto primary = make_pipe_instance_channel();
  std::vector<std::pair<std::vector<std::string>, std::string>> launches;
  std::vector<std::string> tokens;
  auto role =
      primary->claim(app_id, {"mirel.exe"}, "C:\\first",
                     [&](std::vector<std::string> args, std::string cwd, std::string token) {
                       launches.emplace_back(std::move(args), std::move(cwd));
                       tokens.push_back(std::move(token));
                     });
  ASSERT_TRUE(role) << role.err().message;
  EXPECT_EQ(*role, services::instance_channel::role::primary);

  auto later = make_pipe_instance_channel();
  bool called = false;
  role = later->claim(app_id, {"mirel.exe", "mirel://cb?x#y"}, "C:\\second",
                      [&](std::vector<std::string>, std::string, std::string) { called = true; });
  ASSERT_TRUE(role) << role.err().message;
  EXPECT_EQ(*role, services::instance_channel::role::handed_over);

  // The hand-over reaches the primary's thread as a window message, queued before the later
  // launch ended: what the queue holds now has it.
  MSG message;
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].first, (std::vector<std::string>{"mirel.exe", "mirel://cb?x#y"}));
  EXPECT_EQ(launches[0].second, "C:\\second");
  // Windows has no launch token: focus comes from AllowSetForegroundWindow instead.
  EXPECT_EQ(tokens, std::vector<std::string>{""});
  EXPECT_FALSE(called);

  // Once the primary is gone, the next launch is primary again.
  primary.reset();
  later = make_pipe_instance_channel();
  role = later->claim(app_id, {"mirel.exe"}, "C:\\third", [](auto, auto, auto) {});
  ASSERT_TRUE(role);
  EXPECT_EQ(*role, services::instance_channel::role::primary);
}

}  // namespace
}  // namespace mirel::win32
