// The notification service over the toast notifier, against the stand-in toast classes registered
// where Wine's RoGetActivationFactory looks for them; and the balloons it falls back to.
#include "platform/win32/toast_notifier.hpp"

#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fakes/fake_notifier.hpp"
#include "fakes/plugin_host.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/win32_platform.hpp"
#include "services/notification/notification.hpp"

namespace mirel::win32 {
namespace {

using nlohmann::json;

// The parent key under HKEY_LOCAL_MACHINE; each class gets a subkey named after itself, and the
// DllPath value in that subkey names the DLL that activation loads.
constexpr wchar_t classes_key[] = L"Software\\Microsoft\\WindowsRuntime\\ActivatableClassId";
constexpr const wchar_t* standin_classes[] = {L"Windows.UI.Notifications.ToastNotificationManager",
                                              L"Windows.UI.Notifications.ToastNotification",
                                              L"Windows.Data.Xml.Dom.XmlDocument"};
constexpr wchar_t app_id[] = L"io.quorvane.desktop";

// Turns the build's Unix path into one Wine can open: drive Z: is Wine's usual view of the root
// folder, so /out/x.dll becomes Z:\out\x.dll.
std::wstring standin_path() {
  std::wstring path = L"Z:" + to_wide(MIREL_TOAST_STANDIN);
  for (auto& c : path)
    if (c == L'/') c = L'\\';
  return path;
}

// The stand-in's classes, registered as the system registers its own, for one test.
class registered_classes {
 public:
  // Has to run before the notifier first asks for a class. A key that cannot be created is skipped
  // without a failure here; the test then shows it by finding no toast in the log.
  registered_classes() {
    for (const auto* name : standin_classes) {
      const std::wstring key = std::wstring(classes_key) + L"\\" + name;
      HKEY k = nullptr;
      if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k,
                            nullptr) != ERROR_SUCCESS)
        continue;
      // REG_SZ data is counted in bytes with its terminator: a path of 10 characters is written as
      // 11 * 2 = 22 bytes.
      const std::wstring dll = standin_path();
      ::RegSetValueExW(k, L"DllPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(dll.c_str()),
                       static_cast<DWORD>((dll.size() + 1) * sizeof(wchar_t)));
      const DWORD zero = 0;  // in-process; any apartment
      ::RegSetValueExW(k, L"ActivationType", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&zero),
                       sizeof zero);
      ::RegSetValueExW(k, L"Threading", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&zero),
                       sizeof zero);
      ::RegCloseKey(k);
    }
  }
  // Removes each class key with the values under it. Tests that expect a system without toasts
  // depend on no registration being left from an earlier test.
  ~registered_classes() {
    for (const auto* name : standin_classes)
      ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::wstring(classes_key) + L"\\" + name).c_str());
  }
  // A copy would delete the keys in its own destructor while the original still counts on them.
  registered_classes(const registered_classes&) = delete;
  registered_classes& operator=(const registered_classes&) = delete;
};

// Empty until the reply comes. Once filled, it holds either a value or an error, so "no answer
// yet" and "answered with a failure" stay distinct.
struct answer {
  std::optional<result<json>> value;
};

class toasts : public ::testing::Test {
 protected:
  // The single-threaded apartment belongs to this thread, which therefore has to pump messages, as
  // pump_until does. Clearing MIREL_TOAST_SETTING keeps a value set by one test from reaching the
  // next.
  toasts() {
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    wchar_t folder[MAX_PATH] = L"";
    ::GetTempPathW(MAX_PATH, folder);
    // Process id and test name together keep parallel runs and successive tests out of each
    // other's logs. The file is deleted next because records() would otherwise count lines left by
    // an earlier process with the same id.
    m_log = std::wstring(folder) + L"mirel-toast-" + std::to_wstring(::GetCurrentProcessId()) +
            L"-" + to_wide(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
            L".log";
    ::DeleteFileW(m_log.c_str());
    ::SetEnvironmentVariableW(L"MIREL_TOAST_LOG", m_log.c_str());
    ::SetEnvironmentVariableW(L"MIREL_TOAST_SETTING", nullptr);
  }
  // The service goes first, explicitly: as a member it would outlive this body, and any COM
  // objects it holds would then be released after CoUninitialize.
  ~toasts() override {
    service.reset();
    ::DeleteFileW(m_log.c_str());
    ::CoUninitialize();
  }

  // The service over toasts, with `fallback` (a recording one when null) for where they fail.
  // Their completions come through the main thread's event loop, as in the shell.
  void start(notifier_factory fallback = nullptr) {
    if (!fallback)
      fallback = [this](toolkit::event_loop&) -> std::unique_ptr<services::notifier> {
        // The factory notes the notifier it makes in `fake`. As long as the factory has not run,
        // `fake` stays null, which is how tests tell whether the fallback was used.
        auto made = std::make_unique<testing::fake_notifier>(fallback_server);
        fake = made.get();
        return made;
      };
    service = std::make_unique<testing::plugin_host<services::notification>>(
        std::make_unique<services::notification>(
            make_toast_notifier(app_id, *loop, std::move(fallback))));
  }

  // Runs the main thread's messages until `done` says so, for at most a few seconds.
  template <class Done>
  void pump_until(Done done) {
    // 500 rounds of 10 ms bound the wait to about 5 seconds plus the time spent in handlers.
    // Running out is not reported here, so callers check their condition again afterwards.
    for (int i = 0; i < 500 && !done(); ++i) {
      MSG msg;
      // Empties the queue before looking at `done` again, since one message may post others.
      while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
      }
      // The fake keeps its completions until told to run them; without this call a request that
      // went to the fallback would wait out the whole bound.
      if (fake) fake->run_pending();
      if (!done()) ::Sleep(10);
    }
  }
  // For checking that nothing more happens. pump_until asks its predicate twice a round, so the
  // count reaches 20 in the tenth round and 21 at the start of the next: ten sleeps, about 100 ms.
  void pump_a_while() {
    int rounds = 0;
    pump_until([&] { return ++rounds > 20; });
  }

  // Turns the asynchronous reply into a return value by pumping until it arrives. The answer is
  // shared with the callback, so a reply that comes after the wait was given up still writes to
  // live memory.
  result<json> request(std::string_view operation, const json& args) {
    auto out = std::make_shared<answer>();
    toolkit::responder reply([out](result<json> r) { out->value.emplace(std::move(r)); });
    EXPECT_TRUE(service->handle(operation, args, reply)) << operation;
    pump_until([&] { return out->value.has_value(); });
    if (!out->value) return make_error("no answer to " + std::string(operation));
    return std::move(*out->value);
  }
  // For operations that must succeed. A failure is recorded and null returned, so the test
  // continues and its own comparison can fail too.
  json ok(std::string_view operation, const json& args) {
    auto r = request(operation, args);
    if (!r) {
      ADD_FAILURE() << operation << ": " << r.err().message;
      return nullptr;
    }
    return r.value();
  }

  // Reads the whole log anew, one JSON object a line, and keeps the order, so back() is the latest
  // event of that kind. Lines that do not parse are passed over. Counts accumulate over the test.
  std::vector<json> records(std::string_view event) const {
    std::vector<json> out;
    std::ifstream in(to_utf8(m_log));
    for (std::string line; std::getline(in, line);)
      if (auto j = json::parse(line, nullptr, false); !j.is_discarded() && j["event"] == event)
        out.push_back(std::move(j));
    return out;
  }

  // The stand-in's own exports, for what the user does to a toast.
  static BOOL dismiss(const std::string& tag, int reason) {
    using fn = BOOL(WINAPI*)(const char*, int);
    // GetModuleHandleW finds the DLL only if it is already loaded, so a toast has to be shown
    // first. Without the export the function returns FALSE, which the callers assert on.
    const auto f = reinterpret_cast<fn>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"toast_standin.dll"), "toast_standin_dismiss")));
    return f && f(tag.c_str(), reason);
  }
  static BOOL activate(const std::string& tag) {
    using fn = BOOL(WINAPI*)(const char*);
    const auto f = reinterpret_cast<fn>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"toast_standin.dll"), "toast_standin_activate")));
    return f && f(tag.c_str());
  }

  std::unique_ptr<toolkit::event_loop> loop = make_win32_event_loop();  // outlives the service
  // Declared before the service, hence destroyed after it: the fake notifier inside the service
  // works on this object.
  testing::fake_notification_server fallback_server;
  // Not owned: it points into the service and is valid only as long as the service is.
  testing::fake_notifier* fake = nullptr;
  std::unique_ptr<testing::plugin_host<services::notification>> service;

 private:
  std::wstring m_log;
};

struct text_case {
  std::string_view name, title, body;
  std::vector<std::string> read_back;  // the toast's texts as an XML parser reads them
};
// The control character case splits its literal because \x1f followed directly by b would be read
// as one longer hex escape. Its 6 characters lose \x01 and \x1f and come back as 4; tab and
// newline are allowed in XML and stay.
const text_case text_cases[] = {
    {"plain title and body", "Signed in", "Welcome back", {"Signed in", "Welcome back"}},
    {"no body: the title alone", "Signed in", "", {"Signed in"}},
    {"markup stays text",
     "<b>bold</b> & <i>",
     "</text><text>x</text>",
     {"<b>bold</b> & <i>", "</text><text>x</text>"}},
    {"quotes and entities stay text",
     "\"q\" 'a' &amp;",
     "&lt;script&gt;",
     {"\"q\" 'a' &amp;", "&lt;script&gt;"}},
    {"a toast element cannot be injected",
     "x</text></binding></visual></toast><toast>",
     "y",
     {"x</text></binding></visual></toast><toast>", "y"}},
    {"control characters XML cannot hold are dropped",
     std::string_view("a\x01\x1f"
                      "b\tc",
                      6),
     "line\nbreak",
     {"ab\tc", "line\nbreak"}},
    {"text beyond ASCII",
     "Grüße, 世界",
     "emoji \xF0\x9F\x98\x80",
     {"Grüße, 世界", "emoji \xF0\x9F\x98\x80"}},
};

TEST_F(toasts, show_the_title_and_body_as_the_page_gave_them) {
  registered_classes classes;
  start();
  // One service and one log serve all cases, so each must add exactly one show. No id is passed,
  // and the tags are expected to count up with the shows: "1", then "2".
  std::size_t shown = 0;
  for (const auto& c : text_cases) {
    SCOPED_TRACE(std::string(c.name));
    const json id = ok("notify", {{"options", {{"title", c.title}, {"body", c.body}}}});
    const auto shows = records("show");
    ASSERT_EQ(shows.size(), ++shown);
    EXPECT_EQ(shows.back()["texts"], json(c.read_back)) << shows.back()["xml"];
    EXPECT_EQ(shows.back()["tag"], std::to_string(shown));
    EXPECT_EQ(shows.back()["group"], "notifications");
    EXPECT_TRUE(id.is_number_integer());
  }
  // One notifier, made for the application's identifier; nothing went to the fallback.
  const auto notifiers = records("notifier");
  // An assertion that ends the test, because the next line indexes the vector.
  ASSERT_EQ(notifiers.size(), 1u);
  EXPECT_EQ(notifiers[0]["app-id"], "io.quorvane.desktop");
  EXPECT_EQ(fake, nullptr);
}

TEST_F(toasts, the_same_id_replaces_the_toast_in_place) {
  registered_classes classes;
  start();
  EXPECT_EQ(ok("notify", {{"options", {{"id", 5}, {"title", "Upload"}, {"body", "10%"}}}}), 5);
  EXPECT_EQ(ok("notify", {{"options", {{"id", 5}, {"title", "Upload"}, {"body", "90%"}}}}), 5);
  EXPECT_EQ(ok("notify", {{"options", {{"id", 6}, {"title", "Other"}}}}), 6);
  const auto shows = records("show");
  ASSERT_EQ(shows.size(), 3u);
  EXPECT_EQ(shows[0]["tag"], shows[1]["tag"]);  // the system replaces by tag and group
  EXPECT_EQ(shows[1]["texts"], json({"Upload", "90%"}));
  EXPECT_NE(shows[2]["tag"], shows[0]["tag"]);
  // Three shows but two ids, 5 and 6. The replaced toast must not count twice, nor be hidden
  // first, which would make it flicker out instead of changing in place.
  EXPECT_EQ(ok("get_active", json::object()).size(), 2u);
  EXPECT_TRUE(records("hide").empty());
}

TEST_F(toasts, cancel_hides_the_toast_and_forgets_it) {
  registered_classes classes;
  start();
  ok("notify", {{"options", {{"id", 1}, {"title", "one"}}}});
  ok("notify", {{"options", {{"id", 2}, {"title", "two"}}}});
  const auto tags = records("show");
  ok("cancel", {{"notifications", {1}}});
  auto hides = records("hide");
  ASSERT_EQ(hides.size(), 1u);
  EXPECT_EQ(hides[0]["tag"], tags[0]["tag"]);
  // The body was not given in the request, yet the listing carries it as an empty string.
  EXPECT_EQ(ok("get_active", json::object()), json::parse(R"([{"id":2,"title":"two","body":""}])"));
  // With no list of ids, cancel takes whatever is still active, here only id 2. The log then holds
  // two hides in total, the earlier one included.
  ok("cancel", json::object());  // all still shown
  EXPECT_EQ(records("hide").size(), 2u);
  EXPECT_EQ(ok("get_active", json::object()), json::array());
}

TEST_F(toasts, what_the_user_takes_away_is_forgotten_and_a_timed_out_one_kept) {
  registered_classes classes;
  start();
  ok("notify", {{"options", {{"id", 1}, {"title", "dismissed"}}}});
  ok("notify", {{"options", {{"id", 2}, {"title", "clicked"}}}});
  ok("notify", {{"options", {{"id", 3}, {"title", "timed out"}}}});
  const auto shows = records("show");
  ASSERT_EQ(shows.size(), 3u);
  ASSERT_TRUE(dismiss(shows[0]["tag"], 0));  // the user closed it
  ASSERT_TRUE(activate(shows[1]["tag"]));    // the user clicked it
  ASSERT_TRUE(dismiss(shows[2]["tag"], 2));  // it went to the action centre
  // No reply marks the moment the service has taken in these three events, so the loop simply gets
  // time to deliver them.
  pump_a_while();
  EXPECT_EQ(ok("get_active", json::object()),
            json::parse(R"([{"id":3,"title":"timed out","body":""}])"));
  // Still in the action centre, it can be updated there.
  ok("notify", {{"options", {{"id", 3}, {"title", "timed out"}, {"body", "again"}}}});
  EXPECT_EQ(records("show").back()["tag"], shows[2]["tag"]);
}

TEST_F(toasts, go_to_the_fallback_where_the_system_has_no_toasts) {
  start();  // nothing registered: no activation factory, as on older Windows
  // Without an id in the request the service assigns one, starting at 1; the cancel below relies
  // on that number. The body reaches the fallback as plain text, not escaped for XML.
  EXPECT_EQ(ok("notify", {{"options", {{"title", "a"}, {"body", "<b>"}}}}), 1);
  ASSERT_NE(fake, nullptr);
  ASSERT_EQ(fallback_server.shows.size(), 1u);
  EXPECT_EQ(fallback_server.shows[0].content.title, "a");
  EXPECT_EQ(fallback_server.shows[0].content.body, "<b>");
  ok("cancel", {{"notifications", {1}}});
  EXPECT_EQ(fallback_server.close_calls.size(), 1u);
  EXPECT_EQ(ok("get_active", json::object()), json::array());
}

TEST_F(toasts, go_to_the_fallback_when_windows_does_not_know_the_identifier) {
  registered_classes classes;
  ::SetEnvironmentVariableW(L"MIREL_TOAST_SETTING", L"unknown");  // no shortcut carries it
  start();
  ok("notify", {{"options", {{"title", "a"}}}});
  // The classes are registered here, so it is the setting alone that sends the notification to the
  // fallback.
  EXPECT_TRUE(records("show").empty());
  ASSERT_NE(fake, nullptr);
  EXPECT_EQ(fallback_server.shows.size(), 1u);
}

TEST_F(toasts, complete_later_through_the_event_loop_or_not_at_all) {
  registered_classes classes;
  const struct {
    const char* name;
    bool destroyed_first;  // the notifier goes before the loop runs
    std::vector<std::string> expected;
  } cases[] = {
      {"in the order they were asked", false, {"shown", "reported closed", "closed"}},
      {"dropped with the notifier", true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Made without the service, to see the notifier's own callbacks and their order.
    auto n = make_toast_notifier(app_id, *loop, &make_balloon_notifier);
    std::vector<std::string> order;
    n->on_closed([&](services::notification_id) { order.push_back("reported closed"); });
    n->show(1, {"mirel", "io.quorvane.desktop"}, {"t", ""},
            [&](result<void> r) { order.push_back(r ? "shown" : "failed: " + r.err().message); });
    n->close(1, [&](result<void>) { order.push_back("closed"); });
    EXPECT_TRUE(order.empty()) << "nothing completes inside the call";
    if (c.destroyed_first) n.reset();
    if (!c.expected.empty()) pump_until([&] { return order.size() >= c.expected.size(); });
    // Catches what should not come: a fourth callback in the first case, or any at all in the
    // second, where pump_until has nothing to wait for.
    pump_a_while();
    EXPECT_EQ(order, c.expected);
  }
}

// Whether the notification area holds the balloons' icon.
bool balloon_icon_shown() {
  HWND window = ::FindWindowW(L"mirel.notifier", nullptr);
  if (!window) return false;
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window;
  data.uID = 1;
  data.uFlags = NIF_TIP;
  // Used as a question: NIM_MODIFY fails when no icon with this window and id exists. The
  // structure is zeroed, so a success also sets an empty tip.
  return ::Shell_NotifyIconW(NIM_MODIFY, &data);
}

using balloons = toasts;

TEST_F(balloons, the_icon_leaves_with_the_last_balloon) {
  // No classes are registered, so the toast notifier hands over to the real balloons. `fake` stays
  // null and completions come through the message loop alone.
  start(&make_balloon_notifier);
  EXPECT_FALSE(balloon_icon_shown());
  ok("notify", {{"options", {{"id", 1}, {"title", "a"}, {"body", "b"}}}});
  EXPECT_TRUE(balloon_icon_shown());
  ok("cancel", {{"notifications", {1}}});
  pump_a_while();
  EXPECT_FALSE(balloon_icon_shown());
  EXPECT_EQ(ok("get_active", json::object()), json::array());
}

}  // namespace
}  // namespace mirel::win32
