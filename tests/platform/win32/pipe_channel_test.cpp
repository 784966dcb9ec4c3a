// The instance channel against programs that squat its names or connect and stay silent, over
// Wine's real pipes. Every Wine process runs as the one user, so where a squatter must count as
// another account's program, the channel is told so for the squatter's process alone; the pipe,
// its security, the server's process id and every other process's token are the real ones.
#include "platform/win32/pipe_instance_channel.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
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

// This process's account, as a later launch reads its own.
std::string own_user() { return token_of_process(::GetCurrentProcessId()).value().user; }

instance_names names_for(const std::string& app_id) {
  DWORD session = 0;
  ::ProcessIdToSessionId(::GetCurrentProcessId(), &session);
  auto names = make_instance_names(app_id, own_user(), session);
  return names.value();
}

// Dispatches what this thread's queue holds now, without waiting for more.
void dispatch_queued() {
  MSG message;
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
}

// Dispatches this thread's messages as they come until `done` holds, within a bound no loaded
// machine comes near: what it waits for is an event (a message, a squatter's record), not a time.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds wait = 60s) {
  const auto end = std::chrono::steady_clock::now() + wait;
  for (;;) {
    dispatch_queued();
    if (done()) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // Wakes for the next message, or after a while for a condition no message announces.
    ::MsgWaitForMultipleObjectsEx(0, nullptr,
                                  static_cast<DWORD>(std::min<long long>(left.count(), 50)),
                                  QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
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

// What the channel thinks of the squatter's process: its real token with `change` applied, as a
// machine with more accounts, integrity levels and containers than Wine's would show it.
pipe_channel_options squatter_seen_as(DWORD squatter_id, std::function<void(token_facts&)> change) {
  pipe_channel_options options;
  options.server_token = [squatter_id, change](unsigned long pid) -> result<token_facts> {
    auto facts = token_of_process(pid);
    if (facts && pid == squatter_id) change(*facts);
    return facts;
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
                                            const std::string& link = secret_link) {
  auto channel = make_pipe_instance_channel(std::move(options));
  return channel->claim(app_id, {"mirel.exe", link}, "C:\\later",
                        [](std::vector<std::string>, std::string, std::string) {
                          ADD_FAILURE() << "a later launch never receives launches";
                        });
}

TEST(pipe_channel, a_squatter_under_the_old_names_captures_nothing) {
  const std::string app_id = unique_app_id("old");
  // The names before they carried the session: what a squatter who knows the SID would serve.
  const std::wstring base = to_wide(app_id + "." + own_user());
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

// Programs that take the pipe's name before the primary and that a later launch must not trust:
// another account's, and this account's own when it runs sandboxed.
struct untrusted_server {
  std::string name;
  std::function<void(token_facts&)> seen_as;
  std::string said;  // what the later launch's refusal says
};

const std::vector<untrusted_server>& untrusted_servers() {
  static const std::vector<untrusted_server> rows = {
      {"another account", [](token_facts& f) { f.user = another_account; }, "another account"},
      {"low integrity", [](token_facts& f) { f.integrity = SECURITY_MANDATORY_LOW_RID; },
       "a lower integrity level"},
      {"untrusted integrity",
       [](token_facts& f) { f.integrity = SECURITY_MANDATORY_UNTRUSTED_RID; },
       "a lower integrity level"},
      {"an AppContainer", [](token_facts& f) { f.app_container = true; }, "an AppContainer"},
  };
  return rows;
}

TEST(pipe_channel, a_squatter_under_the_new_names_that_is_not_trusted_captures_nothing) {
  int n = 0;
  for (const auto& row : untrusted_servers()) {
    SCOPED_TRACE(row.name);
    const std::string tag = "new" + std::to_string(n++);
    const std::string app_id = unique_app_id(tag);
    const auto names = names_for(app_id);
    const std::string record = temp_record(tag);
    squatter first(L"serve " + names.pipe + L" \"" + to_wide(record) + L"\" " + ready_event(tag),
                   ready_event(tag));
    ASSERT_TRUE(first.ready());
    const auto seen = squatter_seen_as(first.id(), row.seen_as);

    // The shell still starts, and says why later launches cannot reach it.
    recording_primary primary;
    testing::internal::CaptureStderr();
    auto role = primary.claim(app_id, seen);
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(role) << role.err().message;
    EXPECT_EQ(*role, instance_channel::role::primary);
    EXPECT_NE(said.find("another program holds the launch pipe"), std::string::npos) << said;

    // A later launch finds the squatter, sees what it is and sends nothing; it does not report
    // a hand-over that did not happen.
    role = later_launch(app_id, seen);
    ASSERT_FALSE(role);
    EXPECT_EQ(role.err().kind, error_kind::not_handed_over);
    EXPECT_NE(role.err().message.find(row.said), std::string::npos) << role.err().message;
    EXPECT_NE(role.err().message.find(std::to_string(first.id())), std::string::npos);

    // Once the squatter is gone the primary takes its name back and later launches reach it.
    ASSERT_TRUE(pump_until([&] { return !read_all(record).empty(); })) << "the squatter's record";
    first.end();
    const std::string got = read_all(record);
    EXPECT_EQ(got.find("SECRET123"), std::string::npos) << got;
    EXPECT_EQ(got, "connected 0\n\n") << "the launch looked at the server and wrote nothing";
    role = later_launch(app_id, seen);
    ASSERT_TRUE(role) << role.err().message;
    EXPECT_EQ(*role, instance_channel::role::handed_over);
    ASSERT_TRUE(pump_until([&] { return !primary.launches.empty(); })) << "the hand-over";
    EXPECT_EQ(primary.launches.size(), 1u);
    EXPECT_EQ(primary.launches[0].args, (std::vector<std::string>{"mirel.exe", secret_link}));
  }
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

// Writes `text` as one message, reads no answer and hangs up; with `until_read`, only once the
// primary has read it (or dropped the client).
void send_raw(const std::wstring& pipe, const std::string& text, bool until_read = true) {
  const unique_handle client(
      ::CreateFileW(pipe.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(client);
  DWORD written = 0;
  if (::WriteFile(client.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
      until_read)
    ::FlushFileBuffers(client.get());
}

// A primary whose listener thread waits, as a loaded machine may start it late, until the test
// lets it go.
struct held_listener {
  unique_handle go{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  pipe_channel_options options() const {
    pipe_channel_options o;
    HANDLE event = go.get();
    o.before_serving = [event] { ::WaitForSingleObject(event, INFINITE); };
    return o;
  }
  void release() const { ::SetEvent(go.get()); }
};

TEST(pipe_channel, launches_that_reach_the_pipe_before_its_listener_are_taken) {
  const std::string app_id = unique_app_id("late");
  held_listener held;
  recording_primary primary;
  auto role = primary.claim(app_id, held.options());
  ASSERT_TRUE(role) << role.err().message;
  const auto pipe = names_for(app_id).pipe;

  // A client that writes its launch and hangs up before anyone listens: its instance is closing
  // by the time the listener comes, with the whole message in it.
  send_raw(pipe, encode_launch({"mirel.exe", "mirel://cb?early"}, "C:\\early"), false);
  // A later launch meanwhile waits for the answer, which only the listener gives.
  result<instance_channel::role> later = make_error("not run");
  std::thread launch([&] { later = later_launch(app_id); });
  held.release();
  launch.join();
  ASSERT_TRUE(later) << later.err().message;
  EXPECT_EQ(*later, instance_channel::role::handed_over);
  ASSERT_TRUE(pump_until([&] { return primary.launches.size() >= 2; })) << "both launches";
  std::vector<std::string> cwds;
  for (const auto& l : primary.launches) cwds.push_back(l.cwd);
  std::sort(cwds.begin(), cwds.end());
  EXPECT_EQ(cwds, (std::vector<std::string>{"C:\\early", "C:\\later"}));
}

TEST(pipe_channel, a_later_launch_ends_only_once_the_primary_has_queued_its_launch) {
  const std::string app_id = unique_app_id("ack");
  recording_primary primary;
  auto role = primary.claim(app_id, {});
  ASSERT_TRUE(role) << role.err().message;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    role = later_launch(app_id, {}, "mirel://cb?n=" + std::to_string(i));
    ASSERT_TRUE(role) << role.err().message;
    EXPECT_EQ(*role, instance_channel::role::handed_over);
    // No waiting: by the time the later launch ends, the launch is in this thread's queue.
    dispatch_queued();
    ASSERT_EQ(primary.launches.size(), static_cast<std::size_t>(i + 1));
    EXPECT_EQ(primary.launches.back().args[1], "mirel://cb?n=" + std::to_string(i));
  }
}

TEST(pipe_channel, a_busy_primary_is_asked_again_within_the_bound_then_given_up) {
  const std::string app_id = unique_app_id("busy");
  pipe_channel_options small_queue;
  small_queue.max_queued = 2;
  recording_primary primary;
  auto role = primary.claim(app_id, small_queue);
  ASSERT_TRUE(role) << role.err().message;

  // The primary's thread takes nothing (this test does not dispatch): two launches fill its queue.
  for (int i = 0; i < 2; ++i) {
    role = later_launch(app_id);
    ASSERT_TRUE(role) << role.err().message;
  }
  // The next is told to wait, asks again until its bound, and ends saying nothing was delivered.
  pipe_channel_options impatient;
  impatient.wait = 1s;
  role = later_launch(app_id, impatient);
  ASSERT_FALSE(role);
  EXPECT_EQ(role.err().kind, error_kind::not_handed_over);
  EXPECT_NE(role.err().message.find("too many launches waiting"), std::string::npos)
      << role.err().message;
  dispatch_queued();
  EXPECT_EQ(primary.launches.size(), 2u) << "the launch given up was not taken after all";

  // Full again; a launch that meets the full queue gets through once the thread takes what waits.
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(later_launch(app_id));
  result<instance_channel::role> patient = make_error("not run");
  std::thread launch([&] { patient = later_launch(app_id, {}, "mirel://cb?patient"); });
  ASSERT_TRUE(pump_until([&] { return primary.launches.size() >= 4; }));
  launch.join();
  ASSERT_TRUE(patient) << patient.err().message;
  ASSERT_TRUE(pump_until([&] { return primary.launches.size() >= 5; }));
  EXPECT_EQ(primary.launches.back().args[1], "mirel://cb?patient");
}

// What Wine's tokens say, which the integrity rule above works from: every process at high
// integrity, none in an AppContainer. Lowering a token's level is accepted and changes nothing,
// so the sandboxed servers above are stand-ins, and the rule itself is a table in rules_test.
TEST(pipe_channel, reads_account_integrity_and_container_from_the_token) {
  auto facts = token_of_process(::GetCurrentProcessId());
  ASSERT_TRUE(facts) << facts.err().message;
  // The account's SID, under which the channel's names are made (names_for above finds them).
  EXPECT_TRUE(facts->user.starts_with("S-1-5-21-")) << facts->user;
  EXPECT_GE(facts->integrity, static_cast<DWORD>(SECURITY_MANDATORY_MEDIUM_RID));
  EXPECT_FALSE(facts->app_container);
  std::printf("this process: integrity 0x%lx, AppContainer %d\n",
              static_cast<unsigned long>(facts->integrity), facts->app_container ? 1 : 0);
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
