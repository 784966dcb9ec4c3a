// The instance channel against programs that squat its names or connect and stay silent, over
// Wine's real pipes. Every Wine process runs as the one user, so where a squatter must count as
// another account's program, the channel is told so for the squatter's process alone; the pipe,
// its security, the server's process id and every other process's token are the real ones.
#include "platform/win32/pipe_instance_channel.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/handle.hpp"
#include "platform/win32/rules.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/win32_platform.hpp"

namespace mirel::win32 {
namespace {

using services::instance_channel;
using namespace std::chrono_literals;

constexpr char secret_link[] = "mirel://cb?code=SECRET123";
constexpr char another_account[] = "S-1-5-21-1111-2222-3333-1002";

struct launch {
  std::vector<std::string> args;
  std::string cwd;
};

std::string unique_app_id(std::string_view test) {
  return "io.quorvane.desktop.test" + std::to_string(::GetCurrentProcessId()) + "." +
         std::string(test);
}

instance_names names_for(const std::string& app_id) {
  DWORD session = 0;
  ::ProcessIdToSessionId(::GetCurrentProcessId(), &session);
  auto names = make_instance_names(app_id, current_user_sid().value(), session);
  return names.value();
}

// Dispatches this thread's messages until `done` holds or the wait ends.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds wait = 20s) {
  const auto end = std::chrono::steady_clock::now() + wait;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
    ::Sleep(10);
  }
  return true;
}

// A pipe_squatter process, ended with the test.
class squatter {
 public:
  squatter(const std::wstring& arguments, const std::wstring& ready_name) {
    const unique_handle ready(::CreateEventW(nullptr, TRUE, FALSE, ready_name.c_str()));
    std::wstring line = L"\"" + directory_of(module_path()) + L"\\pipe_squatter.exe\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &info))
      return;
    m_process.reset(info.hProcess);
    const unique_handle thread(info.hThread);
    m_id = info.dwProcessId;
    const HANDLE either[] = {ready.get(), m_process.get()};
    m_ready = ::WaitForMultipleObjects(2, either, FALSE, 30000) == WAIT_OBJECT_0;
  }
  ~squatter() { end(); }
  void end() {
    if (!m_process) return;
    ::TerminateProcess(m_process.get(), 0);
    ::WaitForSingleObject(m_process.get(), 30000);
    m_process.reset();
  }
  bool ready() const { return m_ready; }
  DWORD id() const { return m_id; }

 private:
  unique_handle m_process;
  DWORD m_id = 0;
  bool m_ready = false;
};

std::wstring ready_event(std::string_view test) {
  return L"Local\\mirel-test-ready-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
         to_wide(test);
}

std::string temp_record(std::string_view test) {
  wchar_t folder[MAX_PATH] = {};
  ::GetTempPathW(MAX_PATH, folder);
  const std::string path = to_utf8(folder) + "mirel-squatter-" +
                           std::to_string(::GetCurrentProcessId()) + "-" + std::string(test);
  ::DeleteFileW(to_wide(path).c_str());
  return path;
}

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What the channel thinks of the squatter's process: another account's, as it would be on a
// machine with more than one account.
pipe_channel_options squatter_is_foreign(DWORD squatter_id) {
  pipe_channel_options options;
  options.server_user = [squatter_id](unsigned long pid) -> result<std::string> {
    if (pid == squatter_id) return std::string(another_account);
    return user_of_process(pid);
  };
  return options;
}

// A primary that records what it receives.
struct recording_primary {
  std::vector<launch> launches;
  std::unique_ptr<instance_channel> channel;
  result<instance_channel::role> claim(const std::string& app_id, pipe_channel_options options) {
    channel = make_pipe_instance_channel(std::move(options));
    return channel->claim(app_id, {"mirel.exe"}, "C:\\first",
                          [this](std::vector<std::string> args, std::string cwd, std::string) {
                            launches.push_back({std::move(args), std::move(cwd)});
                          });
  }
};

result<instance_channel::role> later_launch(const std::string& app_id,
                                            pipe_channel_options options = {},
                                            std::string link = secret_link) {
  auto channel = make_pipe_instance_channel(std::move(options));
  return channel->claim(app_id, {"mirel.exe", link}, "C:\\later",
                        [](std::vector<std::string>, std::string, std::string) {
                          ADD_FAILURE() << "a later launch never receives launches";
                        });
}

TEST(pipe_channel, a_squatter_under_the_old_names_captures_nothing) {
  const std::string app_id = unique_app_id("old");
  // The names before they carried the session: what a squatter who knows the SID would serve.
  const std::wstring base = to_wide(app_id + "." + current_user_sid().value());
  const std::string record = temp_record("old");
  squatter old(L"serve \\\\.\\pipe\\" + base + L".launch \"" + to_wide(record) + L"\" " +
                   ready_event("old") + L" Local\\" + base + L".instance",
               ready_event("old"));
  ASSERT_TRUE(old.ready());

  recording_primary primary;
  auto role = primary.claim(app_id, {});
  ASSERT_TRUE(role) << role.err().message;
  EXPECT_EQ(*role, instance_channel::role::primary);
  role = later_launch(app_id);
  ASSERT_TRUE(role) << role.err().message;
  EXPECT_EQ(*role, instance_channel::role::handed_over);
  ASSERT_TRUE(pump_until([&] { return !primary.launches.empty(); })) << "the hand-over";
  EXPECT_EQ(primary.launches[0].args, (std::vector<std::string>{"mirel.exe", secret_link}));

  old.end();
  EXPECT_EQ(read_all(record), "") << "nothing reached the squatter, not even a connection";
}

TEST(pipe_channel, a_squatter_of_another_account_under_the_new_names_captures_nothing) {
  const std::string app_id = unique_app_id("new");
  const auto names = names_for(app_id);
  const std::string record = temp_record("new");
  squatter first(L"serve " + names.pipe + L" \"" + to_wide(record) + L"\" " + ready_event("new"),
                 ready_event("new"));
  ASSERT_TRUE(first.ready());

  // The shell still starts, and says why later launches cannot reach it.
  recording_primary primary;
  testing::internal::CaptureStderr();
  auto role = primary.claim(app_id, squatter_is_foreign(first.id()));
  const std::string said = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(role) << role.err().message;
  EXPECT_EQ(*role, instance_channel::role::primary);
  EXPECT_NE(said.find("another program holds the launch pipe"), std::string::npos) << said;

  // A later launch finds the squatter, sees whose it is and sends nothing; it does not report a
  // hand-over that did not happen.
  role = later_launch(app_id, squatter_is_foreign(first.id()));
  ASSERT_FALSE(role);
  EXPECT_NE(role.err().message.find("another account"), std::string::npos) << role.err().message;
  EXPECT_NE(role.err().message.find(std::to_string(first.id())), std::string::npos);

  // Once the squatter is gone the primary takes its name back and later launches reach it.
  ASSERT_TRUE(pump_until([&] { return !read_all(record).empty(); })) << "the squatter's record";
  first.end();
  const std::string seen = read_all(record);
  EXPECT_EQ(seen.find("SECRET123"), std::string::npos) << seen;
  EXPECT_EQ(seen, "connected 0\n\n") << "the launch looked at the server and wrote nothing";
  role = later_launch(app_id, squatter_is_foreign(first.id()));
  ASSERT_TRUE(role) << role.err().message;
  EXPECT_EQ(*role, instance_channel::role::handed_over);
  ASSERT_TRUE(pump_until([&] { return !primary.launches.empty(); })) << "the hand-over";
  EXPECT_EQ(primary.launches.size(), 1u);
  EXPECT_EQ(primary.launches[0].args, (std::vector<std::string>{"mirel.exe", secret_link}));
}

TEST(pipe_channel, nobody_joins_the_primary_s_pipe_afterwards) {
  const std::string app_id = unique_app_id("join");
  recording_primary primary;
  auto role = primary.claim(app_id, {});
  ASSERT_TRUE(role) << role.err().message;
  // Another account lacks the right to add an instance (the DACL); under Wine's one account the
  // instances the primary made at once leave no room either.
  for (const DWORD mode :
       {DWORD{PIPE_ACCESS_INBOUND}, DWORD{PIPE_ACCESS_INBOUND | FILE_FLAG_FIRST_PIPE_INSTANCE}}) {
    const unique_handle extra(::CreateNamedPipeW(names_for(app_id).pipe.c_str(), mode,
                                                 PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE,
                                                 PIPE_UNLIMITED_INSTANCES, 0, 4096, 0, nullptr));
    EXPECT_FALSE(extra) << mode;
  }
  role = later_launch(app_id);
  ASSERT_TRUE(role) << role.err().message;
  ASSERT_TRUE(pump_until([&] { return !primary.launches.empty(); })) << "the hand-over";
}

// Clients that connect and send nothing, held by this test.
std::vector<unique_handle> silent_clients(const std::wstring& pipe, std::size_t count) {
  std::vector<unique_handle> clients;
  for (std::size_t i = 0; i < count; ++i) {
    unique_handle client;
    for (int attempt = 0; attempt < 100 && !client; ++attempt) {
      client.reset(
          ::CreateFileW(pipe.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
      if (!client) ::WaitNamedPipeW(pipe.c_str(), 100);
    }
    clients.push_back(std::move(client));
  }
  return clients;
}

TEST(pipe_channel, silent_clients_do_not_hold_up_a_hand_over) {
  const std::string app_id = unique_app_id("silent");
  // A deadline no test waits for: the hand-over below cannot have waited for it.
  pipe_channel_options patient;
  patient.deadline = 10min;
  recording_primary primary;
  auto role = primary.claim(app_id, patient);
  ASSERT_TRUE(role) << role.err().message;

  const auto silent = silent_clients(names_for(app_id).pipe, max_clients - 1);
  for (const auto& client : silent) ASSERT_TRUE(client);
  testing::internal::CaptureStderr();
  role = later_launch(app_id);
  ASSERT_TRUE(role) << role.err().message;
  EXPECT_EQ(*role, instance_channel::role::handed_over);
  ASSERT_TRUE(pump_until([&] { return !primary.launches.empty(); })) << "the hand-over";
  EXPECT_EQ(primary.launches[0].args, (std::vector<std::string>{"mirel.exe", secret_link}));
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(said.find("dropped it"), std::string::npos) << "no silent client was let go: " << said;
}

TEST(pipe_channel, a_silent_client_is_let_go_at_its_deadline) {
  const std::string app_id = unique_app_id("deadline");
  pipe_channel_options quick;
  quick.deadline = 200ms;
  recording_primary primary;
  auto role = primary.claim(app_id, quick);
  ASSERT_TRUE(role) << role.err().message;

  // Every instance taken: the real launch waits for a silent one to be dropped.
  const auto silent = silent_clients(names_for(app_id).pipe, max_clients);
  for (const auto& client : silent) ASSERT_TRUE(client);
  testing::internal::CaptureStderr();
  role = later_launch(app_id);
  ASSERT_TRUE(role) << role.err().message;
  EXPECT_EQ(*role, instance_channel::role::handed_over);
  ASSERT_TRUE(pump_until([&] { return !primary.launches.empty(); })) << "the hand-over";
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("a later launch sent no complete message within 200 ms; dropped it"),
            std::string::npos)
      << said;
}

// Writes `text` as one message and waits until the primary has read it (or dropped the client).
void send_raw(const std::wstring& pipe, const std::string& text) {
  const unique_handle client(
      ::CreateFileW(pipe.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(client);
  DWORD written = 0;
  if (::WriteFile(client.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr))
    ::FlushFileBuffers(client.get());
}

TEST(pipe_channel, keeps_what_a_client_sends_within_bounds) {
  const std::string app_id = unique_app_id("bounds");
  recording_primary primary;
  auto role = primary.claim(app_id, {});
  ASSERT_TRUE(role) << role.err().message;
  const auto pipe = names_for(app_id).pipe;

  struct row {
    std::string name, message;
    bool delivered;
    std::string cwd;
  };
  const std::vector<row> rows = {
      {"past the message bound", encode_launch({"mirel.exe", std::string(600 * 1024, 'x')}, "C:\\"),
       false, ""},
      {"not a launch", "not json", false, ""},
      {"a working directory past its bound", encode_launch({"mirel.exe"}, std::string(5000, 'd')),
       true, ""},
      {"within bounds", encode_launch({"mirel.exe"}, "C:\\here"), true, "C:\\here"},
  };
  testing::internal::CaptureStderr();
  std::vector<std::string> expected;
  for (const auto& r : rows) {
    send_raw(pipe, r.message);
    if (r.delivered) expected.push_back(r.cwd);
  }
  ASSERT_TRUE(pump_until([&] { return primary.launches.size() >= expected.size(); }));
  const std::string said = testing::internal::GetCapturedStderr();
  std::vector<std::string> got;
  for (const auto& l : primary.launches) got.push_back(l.cwd);
  std::sort(got.begin(), got.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(got, expected);
  EXPECT_NE(said.find("a later launch's message is over 524288 bytes; dropped it"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("a later launch's message is malformed; dropped it"), std::string::npos);
  EXPECT_NE(said.find("the working directory (5000 bytes, limit 4095)"), std::string::npos);
}

}  // namespace
}  // namespace mirel::win32
