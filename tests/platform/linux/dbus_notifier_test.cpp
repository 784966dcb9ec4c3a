// The D-Bus notifier against a real private message bus and a notification server on it.
#include "platform/linux/dbus_notifier.hpp"

#include <gio/gio.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "fakes/plugin_host.hpp"
#include "platform/glib/handle.hpp"
#include "services/notification/notification.hpp"

namespace mirel {
namespace {

using glib::adopt_ref;
using glib::gchar_ptr;
using glib::gerror_out;
using glib::gobject_ptr;
using glib::gvariant_ptr;
using glib::handle;
using nlohmann::json;
using variant_iter_ptr = handle<GVariantIter, g_variant_iter_free>;

// GIO checks each incoming call against this description before on_method runs. Unknown methods
// and wrongly typed arguments are answered with an error by GIO itself, so the handler can unpack
// its parameters without checking them. The argument order here must match the format string in
// the Notify branch.
constexpr const char* server_xml = R"(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
</node>)";

// A bus of the test's own: no service activation, so a name nobody owns stays unowned.
constexpr const char* bus_config = R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// Iterates the main context until `done` holds, or fails after a few seconds saying what for.
bool pump_until(const std::function<bool()>& done, const char* what) {
  // The clock is monotonic and counts microseconds, so this is 10,000,000 ticks ahead and a change
  // of the system time cannot stretch or cut the wait.
  const gint64 deadline = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
  // A ticking source, so a blocking iteration wakes up to look at the clock.
  const glib::source_id tick(g_timeout_add(
      20, [](gpointer) { return gboolean(G_SOURCE_CONTINUE); }, nullptr));
  while (!done() && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, TRUE);
  // The condition is asked again here and once more for the result, so `done` has to bear repeated
  // calls. The failure is recorded without leaving the function, and the false return lets a test
  // stop with ASSERT_TRUE or a helper return an error.
  if (!done()) ADD_FAILURE() << "timed out waiting for " << what;
  return done();
}

// One accepted Notify call, copied out of the message because the strings in a GVariant live only
// as long as the variant. A `replaces_id` of 0 asks for a new notification; another value names
// the one to update.
struct recorded_notify {
  std::string app_name;
  std::uint32_t replaces_id;
  std::string app_icon, summary, body;
  std::vector<std::string> actions;
  std::map<std::string, std::string> hints;  // value printed in GVariant text form
  std::int32_t expire_timeout;
};

// The notification server: another connection on the same bus, in this process.
class notification_server {
 public:
  // Connects, registers the object, and only then asks for the name, so a client that finds the
  // name owned also finds something answering behind it. Any failure throws. The blocking calls
  // are answered by the daemon, a separate process, so they need no main loop here.
  notification_server(const std::string& address, std::vector<std::string> capabilities)
      : m_capabilities(std::move(capabilities)) {
    gerror_out e;
    // A connection of its own rather than GLib's shared one: it gets its own unique name on the
    // bus, and the destructor can close it without affecting other users in the process.
    m_connection = adopt_ref(g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &e));
    if (!m_connection) throw std::runtime_error(e.message());
    m_info.reset(g_dbus_node_info_new_for_xml(server_xml, &e));
    if (!m_info) throw std::runtime_error(e.message());
    // The interface declares no properties, so the getter and setter stay null and only method
    // calls are handled.
    static const GDBusInterfaceVTable vtable = {&on_method, nullptr, nullptr, {}};
    m_registration =
        g_dbus_connection_register_object(m_connection.get(), "/org/freedesktop/Notifications",
                                          m_info->interfaces[0], &vtable, this, nullptr, &e);
    // GIO returns 0 for a failed registration; valid registration ids are above it.
    if (!m_registration) throw std::runtime_error(e.message());
    const gvariant_ptr owned(g_dbus_connection_call_sync(
        m_connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.freedesktop.Notifications", 4u /* no queue */),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &e));
    if (!owned) throw std::runtime_error(e.message());
    // A name that somebody else holds comes back as an ordinary reply with a different code, not
    // as a D-Bus error, so the call succeeding is not enough and the code must be looked at.
    std::uint32_t outcome = 0;
    g_variant_get(owned.get(), "(u)", &outcome);
    if (outcome != 1) throw std::runtime_error("the notification server's name is taken");
  }
  ~notification_server() {
    // Released before the next case's server asks for the name, rather than whenever the bus
    // notices this connection has gone.
    const gvariant_ptr released(g_dbus_connection_call_sync(
        m_connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "ReleaseName", g_variant_new("(s)", "org.freedesktop.Notifications"), nullptr,
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
    // From here GIO no longer calls on_method with a pointer to this object, whose members are
    // destroyed right after this body.
    g_dbus_connection_unregister_object(m_connection.get(), m_registration);
    g_dbus_connection_close_sync(m_connection.get(), nullptr, nullptr);
  }
  // GIO holds the address of this object as the callback data, so it must stay where it was built.
  notification_server(const notification_server&) = delete;
  notification_server& operator=(const notification_server&) = delete;

  // Holds accepted calls only: one refused because of its summary is missing here, which is why
  // tests with a failing show expect fewer entries than shows.
  std::vector<recorded_notify> notify_calls;
  // The server's own ids in the order the close requests came, including ids this server never
  // gave out.
  std::vector<std::uint32_t> close_calls;
  int capability_queries = 0;
  std::string caller;  // the unique name of the connection that last called Notify

  // The notification expired or the user dismissed it.
  void close_by_itself(std::uint32_t id) { emit_closed(m_connection.get(), id, nullptr); }
  // The same signal from another connection, sent straight to `destination`.
  static void emit_closed(GDBusConnection* from, std::uint32_t id, const char* destination) {
    // A null destination broadcasts the signal to connections that subscribed to it; a unique name
    // sends it to that one connection. The floating variant is taken over by the call.
    g_dbus_connection_emit_signal(from, destination, "/org/freedesktop/Notifications",
                                  "org.freedesktop.Notifications", "NotificationClosed",
                                  g_variant_new("(uu)", id, 1u /* expired */), nullptr);
    // Emitting only queues the message. The flush puts it on the wire before returning, which
    // matters when the sending connection is closed soon after; the receiver still has to run its
    // main context to see it.
    g_dbus_connection_flush_sync(from, nullptr, nullptr);
  }

 private:
  // Runs from the main context, so the server makes progress only while a test iterates it through
  // pump_until or settle. That lets client and server share one thread. Each branch answers its
  // invocation exactly once, as GIO requires.
  static void on_method(GDBusConnection* connection, const gchar*, const gchar* path,
                        const gchar* interface, const gchar* method, GVariant* params,
                        GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<notification_server*>(data);
    const std::string name = method;
    if (name == "GetCapabilities") {
      ++self->capability_queries;
      GVariantBuilder caps;
      g_variant_builder_init(&caps, G_VARIANT_TYPE("as"));
      for (const auto& c : self->m_capabilities) g_variant_builder_add(&caps, "s", c.c_str());
      // Building the tuple consumes the builder, so it needs no clearing afterwards.
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &caps));
    } else if (name == "Notify") {
      recorded_notify r;
      const gchar *app, *icon, *summary, *body;
      variant_iter_ptr actions, hints;
      // The `&s` strings are borrowed from `params` and need no freeing, while the two arrays
      // arrive as newly allocated iterators that `actions` and `hints` own.
      g_variant_get(params, "(&su&s&s&sasa{sv}i)", &app, &r.replaces_id, &icon, &summary, &body,
                    actions.out(), hints.out(), &r.expire_timeout);
      r.app_name = app;
      r.app_icon = icon;
      r.summary = summary;
      r.body = body;
      const gchar* action;
      while (g_variant_iter_next(actions.get(), "&s", &action)) r.actions.emplace_back(action);
      const gchar* key;
      gvariant_ptr value;
      while (g_variant_iter_next(hints.get(), "{&sv}", &key, value.out())) {
        // Printing turns a hint of any type into comparable text. A string keeps its quotes, so
        // the value io.quorvane.desktop is recorded as 'io.quorvane.desktop'; with annotation on,
        // a number would show its type where the text alone is ambiguous.
        const gchar_ptr text(g_variant_print(value.get(), TRUE));
        r.hints[key] = text.get();
      }
      // Noted before the refusal below, so a refused call also tells which connection sent it.
      self->caller = g_dbus_method_invocation_get_sender(invocation);
      // The summary is the switch by which a test makes a single show fail. The refusal comes
      // before the call is recorded and before an id is taken, so the next accepted notification
      // still gets the number this one would have had.
      if (r.summary == "fail") {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.example.Refused", "refused");
        return;
      }
      self->notify_calls.push_back(r);
      // An update keeps its id and a new notification takes the next one: calls with `replaces_id`
      // 0, 0 and 41 are answered 41, 42 and 41.
      const std::uint32_t id = r.replaces_id ? r.replaces_id : self->m_next_id++;
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
    } else if (name == "CloseNotification") {
      std::uint32_t id = 0;
      g_variant_get(params, "(u)", &id);
      self->close_calls.push_back(id);
      // The method returns nothing, so null stands for the empty reply. It goes out before the
      // signal, so a client sees the answer to its close first and the closed signal second.
      g_dbus_method_invocation_return_value(invocation, nullptr);
      g_dbus_connection_emit_signal(connection, nullptr, path, interface, "NotificationClosed",
                                    g_variant_new("(uu)", id, 3u /* closed by a call */), nullptr);
    }
  }

  std::vector<std::string> m_capabilities;
  gobject_ptr<GDBusConnection> m_connection;
  handle<GDBusNodeInfo, g_dbus_node_info_unref> m_info;
  guint m_registration = 0;
  // The first id handed out. The tests expect 41, 42 and 43 literally, and because the ids used on
  // the client side differ from these, an id passed through untranslated is noticed.
  std::uint32_t m_next_id = 41;
};

// Starts a dbus-daemon of the test's own and stops it afterwards.
class private_bus : public ::testing::Test {
 protected:
  // Each test gets a fresh daemon in its own temporary folder, so no state of the bus carries over
  // and the desktop's real notification server is not reached. An ASSERT that fails here skips the
  // test body, but TearDown still runs.
  void SetUp() override {
    gerror_out e;
    m_dir.reset(g_dir_make_tmp("mirel-bus-XXXXXX", &e));
    ASSERT_TRUE(m_dir) << e.message();
    m_config = std::string(m_dir.get()) + "/bus.conf";
    ASSERT_TRUE(g_file_set_contents(m_config.c_str(), bus_config, -1, &e)) << e.message();
    const std::string config_arg = "--config-file=" + m_config;
    // With --nofork the daemon stays the direct child of this process, so TearDown can kill and
    // reap it through `m_daemon`. The pipe carries the address it prints.
    m_daemon =
        adopt_ref(g_subprocess_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE, &e, "dbus-daemon",
                                   config_arg.c_str(), "--nofork", "--print-address", nullptr));
    ASSERT_TRUE(m_daemon) << "cannot start dbus-daemon: " << e.message();
    const auto out =
        adopt_ref(g_data_input_stream_new(g_subprocess_get_stdout_pipe(m_daemon.get())));
    // Blocks until the daemon has printed its address, which also means that it is listening. If
    // it exits first, the read ends with null and possibly no error set, so the message below does
    // not use `e`.
    const gchar_ptr line(g_data_input_stream_read_line_utf8(out.get(), nullptr, nullptr, &e));
    ASSERT_TRUE(line) << "dbus-daemon printed no address";
    address = line.get();
  }
  void TearDown() override {
    // Whatever is still queued for the bus is dispatched before it goes.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    // SetUp may have stopped halfway, so each part is cleaned up only if it exists. Waiting after
    // the kill reaps the child.
    if (m_daemon) {
      g_subprocess_force_exit(m_daemon.get());
      g_subprocess_wait(m_daemon.get(), nullptr, nullptr);
      m_daemon.reset();
    }
    if (m_dir) {
      // The file goes first because g_rmdir removes only an empty folder.
      g_unlink(m_config.c_str());
      g_rmdir(m_dir.get());
      m_dir.reset();
    }
  }

  std::string address;

 private:
  gchar_ptr m_dir;
  std::string m_config;
  gobject_ptr<GSubprocess> m_daemon;
};

// Lets whatever the bus still carries arrive.
void settle() {
  // A fixed 200 ms, for checks that something does not happen: there is no condition to wait for,
  // so pump_until cannot serve.
  const gint64 until = g_get_monotonic_time() + G_USEC_PER_SEC / 5;
  while (g_get_monotonic_time() < until) g_main_context_iteration(nullptr, FALSE);
}

// The tests expect the first value as the application name of the Notify call and the second both
// as its icon and as its desktop-entry hint.
const services::notification_sender sender{"mirel", "io.quorvane.desktop"};

// Shows one notification as `id` and waits for the answer.
result<void> show(services::notifier& n, services::notification_id id, std::string summary,
                  std::string body) {
  // Empty means not answered yet, which keeps that state apart from an answer that is itself an
  // error.
  std::optional<result<void>> answer;
  n.show(id, sender, {std::move(summary), std::move(body)},
         [&](result<void> r) { answer.emplace(std::move(r)); });
  if (!pump_until([&] { return answer.has_value(); }, "the answer to Notify"))
    return make_error("no answer");
  return *answer;
}

// Whether the body is escaped hangs on the "body-markup" capability alone: the second case lists
// it without "body" and still expects escaping. The summary goes out unchanged either way.
TEST_F(private_bus, the_server_receives_the_exact_notify_call) {
  const struct {
    const char* name;
    std::vector<std::string> capabilities;
    std::string summary, body, expected_body;
  } cases[] = {
      {"markup server gets an escaped body",
       {"body", "body-markup"},
       "Hello",
       "World <b>x</b>",
       "World &lt;b&gt;x&lt;/b&gt;"},
      {"markup server: a link cannot be injected",
       {"body-markup"},
       "Hi",
       "<a href=\"https://evil.example\">x</a> & <img src=\"y\"/>",
       "&lt;a href=\"https://evil.example\"&gt;x&lt;/a&gt; &amp; &lt;img src=\"y\"/&gt;"},
      {"plain server gets the body as it is",
       {"body"},
       "Hello",
       "World <b>x</b>",
       "World <b>x</b>"},
      {"summary is never escaped", {"body", "body-markup"}, "<i>T</i> & co", "", ""},
      {"non-ASCII text", {"body"}, "Grüße", "✓ done", "✓ done"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new pair for each case, since the capabilities differ. The notifier is declared second and
    // so is destroyed first, while its server still exists.
    notification_server server(address, c.capabilities);
    auto notifier = linux_sys::make_dbus_notifier(address);
    const auto shown = show(*notifier, 1, c.summary, c.body);
    ASSERT_TRUE(shown.ok()) << shown.err().message;
    ASSERT_EQ(server.notify_calls.size(), 1u);
    const auto& call = server.notify_calls[0];
    EXPECT_EQ(call.app_name, "mirel");
    EXPECT_EQ(call.replaces_id, 0u);
    EXPECT_EQ(call.app_icon, "io.quorvane.desktop");
    EXPECT_EQ(call.summary, c.summary);
    EXPECT_EQ(call.body, c.expected_body);
    EXPECT_TRUE(call.actions.empty());
    // Comparing the whole map also proves that no other hint is sent.
    EXPECT_EQ(call.hints,
              (std::map<std::string, std::string>{{"desktop-entry", "'io.quorvane.desktop'"}}));
    // In the notification protocol, -1 leaves the time on screen to the server.
    EXPECT_EQ(call.expire_timeout, -1);
    EXPECT_EQ(server.capability_queries, 1);
  }
}

struct escape_case {
  std::string_view name, text, escaped;
};
// Only <, > and & are replaced. An entity in the text gets no special treatment: in "&amp;" the
// leading & becomes "&amp;", which gives "&amp;amp;", so the user reads exactly what the page
// wrote.
constexpr escape_case escape_cases[] = {
    {"plain text is unchanged", "Hello world", "Hello world"},
    {"empty", "", ""},
    {"bold tag", "<b>x</b>", "&lt;b&gt;x&lt;/b&gt;"},
    {"link cannot be injected", "<a href=\"https://evil.example\">click</a>",
     "&lt;a href=\"https://evil.example\"&gt;click&lt;/a&gt;"},
    {"image cannot be injected", "<img src=\"file:///etc/passwd\"/>",
     "&lt;img src=\"file:///etc/passwd\"/&gt;"},
    {"ampersand", "Tom & Jerry", "Tom &amp; Jerry"},
    {"an entity stays literal text", "&amp;", "&amp;amp;"},
    {"comparison", "1 < 2 > 0", "1 &lt; 2 &gt; 0"},
    {"quotes need no escaping outside tags", "say \"hi\" 'there'", "say \"hi\" 'there'"},
    {"non-ASCII passes through", "Grüße – ünïcödé ✓", "Grüße – ünïcödé ✓"},
};

TEST_F(private_bus, a_markup_server_gets_what_starts_markup_escaped_and_nothing_else) {
  notification_server server(address, {"body", "body-markup"});
  auto notifier = linux_sys::make_dbus_notifier(address);
  services::notification_id id = 0;
  for (const auto& c : escape_cases) {
    SCOPED_TRACE(c.name);
    server.notify_calls.clear();
    // Every case takes a new id, starting at 1, so each one is a new notification and not an
    // update of the one before.
    ASSERT_TRUE(show(*notifier, ++id, "t", std::string(c.text)).ok());
    ASSERT_EQ(server.notify_calls.size(), 1u);
    EXPECT_EQ(server.notify_calls[0].body, c.escaped);
  }
}

TEST_F(private_bus, the_services_ids_stand_for_the_servers_own) {
  notification_server server(address, {"body"});
  auto notifier = linux_sys::make_dbus_notifier(address);
  // Ids far from the server's, so a mix-up shows.
  ASSERT_TRUE(show(*notifier, 9001, "a", "").ok());
  ASSERT_TRUE(show(*notifier, 9002, "b", "").ok());
  ASSERT_TRUE(show(*notifier, 9001, "a again", "").ok());
  std::vector<std::uint32_t> replaces;
  for (const auto& call : server.notify_calls) replaces.push_back(call.replaces_id);
  // The server numbered 9001 as 41 and 9002 as 42, so showing 9001 again must carry 41.
  EXPECT_EQ(replaces, (std::vector<std::uint32_t>{0, 0, 41})) << "the update names the server's id";
  std::vector<services::notification_id> closed;
  notifier->on_closed([&](services::notification_id id) { closed.push_back(id); });
  server.close_by_itself(42);
  ASSERT_TRUE(pump_until([&] { return !closed.empty(); }, "the closed report"));
  EXPECT_EQ(closed, std::vector<services::notification_id>{9002}) << "reported under our id";
}

TEST_F(private_bus, closing_reaches_the_server_and_its_closed_signal_comes_back) {
  notification_server server(address, {"body"});
  auto notifier = linux_sys::make_dbus_notifier(address);
  std::vector<services::notification_id> closed;
  notifier->on_closed([&](services::notification_id id) { closed.push_back(id); });
  const auto shown = show(*notifier, 7, "t", "b");
  ASSERT_TRUE(shown.ok()) << shown.err().message;
  std::optional<result<void>> answer;
  notifier->close(7, [&](result<void> r) { answer.emplace(std::move(r)); });
  // Both are awaited together, so the test does not depend on which of the two comes first.
  ASSERT_TRUE(pump_until([&] { return answer && !closed.empty(); },
                         "the close answer and the closed report"));
  EXPECT_TRUE(answer->ok());
  EXPECT_EQ(server.close_calls, std::vector<std::uint32_t>{41});
  settle();  // the NotificationClosed signal, after the answer, is no second report
  EXPECT_EQ(closed, std::vector<services::notification_id>{7});
}

TEST_F(private_bus, no_server_on_the_bus_is_an_error_not_a_crash) {
  auto notifier = linux_sys::make_dbus_notifier(address);
  const auto shown = show(*notifier, 1, "t", "b");
  ASSERT_FALSE(shown.ok());
  EXPECT_EQ(shown.err().message, "no desktop notification server is running");
  // Never shown, so there is nothing to close: it answers without asking the bus.
  std::optional<result<void>> closed;
  notifier->close(1, [&](result<void> r) { closed.emplace(std::move(r)); });
  // The callback must not run before close() has returned, even when the answer is known at once,
  // so a caller can finish its own bookkeeping first.
  EXPECT_FALSE(closed.has_value()) << "answered later, not inside the call";
  ASSERT_TRUE(pump_until([&] { return closed.has_value(); }, "the answer to close"));
  EXPECT_TRUE(closed->ok());
  // A server that turns up later is found by the next notification.
  notification_server server(address, {"body"});
  EXPECT_TRUE(show(*notifier, 2, "again", "").ok());
  EXPECT_EQ(server.notify_calls.size(), 1u);
}

TEST_F(private_bus, an_unreachable_bus_is_an_error_not_a_crash) {
  const std::string missing = std::string("unix:path=") + g_get_tmp_dir() + "/mirel-no-such-bus";
  auto notifier = linux_sys::make_dbus_notifier(missing);
  const auto shown = show(*notifier, 1, "t", "b");
  ASSERT_FALSE(shown.ok());
  // A search from position 0 backwards can match only at the start, so this tests the prefix and
  // leaves the detail after the colon open. Creating the notifier did not fail; the error arrives
  // with the first show.
  EXPECT_EQ(shown.err().message.rfind("cannot reach the desktop notification server: ", 0), 0u)
      << shown.err().message;
}

TEST_F(private_bus, a_notifier_destroyed_mid_call_drops_its_callbacks) {
  notification_server server(address, {"body"});
  bool called = false;
  {
    // The test does not iterate the main context between show and the end of this scope, so the
    // call is still under way when the notifier is destroyed. A callback run later would set
    // `called`.
    auto notifier = linux_sys::make_dbus_notifier(address);
    notifier->show(1, sender, {"t", "b"}, [&](result<void>) { called = true; });
  }
  // Let every reply that was on its way arrive.
  const gint64 until = g_get_monotonic_time() + G_USEC_PER_SEC / 5;
  while (g_get_monotonic_time() < until) g_main_context_iteration(nullptr, FALSE);
  EXPECT_FALSE(called);
}

TEST_F(private_bus, the_service_over_the_bus_answers_the_page) {
  notification_server server(address, {"body", "body-markup"});
  testing::plugin_host<services::notification> service(
      std::make_unique<services::notification>(linux_sys::make_dbus_notifier(address)));
  std::optional<result<json>> answer;
  toolkit::responder reply([&](result<json> r) { answer.emplace(std::move(r)); });
  ASSERT_TRUE(service.handle(
      "notify", {{"options", {{"title", "Hello"}, {"body", "World <b>x</b>"}}}}, reply));
  ASSERT_TRUE(pump_until([&] { return answer.has_value(); }, "the page's answer"));
  ASSERT_TRUE(answer->ok()) << answer->err().message;
  EXPECT_EQ(answer->value(), 1);  // the page's id, not the server's
  ASSERT_EQ(server.notify_calls.size(), 1u);
  EXPECT_EQ(server.notify_calls[0].summary, "Hello");
  EXPECT_EQ(server.notify_calls[0].body, "World &lt;b&gt;x&lt;/b&gt;");

  // Without the reset the next wait would end at once on the old answer.
  answer.reset();
  toolkit::responder cancel([&](result<json> r) { answer.emplace(std::move(r)); });
  ASSERT_TRUE(service.handle("cancel", {{"notifications", {1}}}, cancel));
  ASSERT_TRUE(pump_until([&] { return answer.has_value(); }, "the answer to cancel"));
  ASSERT_TRUE(answer->ok()) << answer->err().message;
  // The page cancelled its id 1, and the server was asked to close its own 41.
  EXPECT_EQ(server.close_calls, std::vector<std::uint32_t>{41});
}

// The service over the bus: answers one request, waiting for it.
struct bus_service {
  explicit bus_service(const std::string& address)
      : service(std::make_unique<services::notification>(linux_sys::make_dbus_notifier(address))) {}
  // Turns the asynchronous operation into a blocking one by running the main context until the
  // responder is used. An operation the service does not know is recorded as a failure.
  result<json> ask(std::string_view operation, const json& args) {
    std::optional<result<json>> answer;
    toolkit::responder reply([&](result<json> r) { answer.emplace(std::move(r)); });
    EXPECT_TRUE(service.handle(operation, args, reply));
    if (!pump_until([&] { return answer.has_value(); }, "the page's answer"))
      return make_error("no answer");
    return *answer;
  }
  // An error becomes a null value, which is not equal to the empty array that stands for no active
  // notifications.
  json active() {
    auto a = ask("get_active", json::object());
    return a ? *a : json();
  }
  testing::plugin_host<services::notification> service;
};

TEST_F(private_bus, a_notification_the_server_closed_is_forgotten_and_only_the_server_is_heard) {
  notification_server server(address, {"body"});
  bus_service bus(address);
  ASSERT_TRUE(bus.ask("notify", {{"options", {{"title", "t"}}}}).ok());
  ASSERT_EQ(bus.active().size(), 1u);

  // Another program on the bus cannot close it for us, neither by a broadcast nor sent to us.
  const auto other = adopt_ref(g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr));
  ASSERT_TRUE(other);
  // Both forged signals carry the right id, so only their sender gives them away. The second is
  // addressed to the notifier's connection, and a bus delivers such a message whether or not the
  // receiver subscribed to it.
  notification_server::emit_closed(other.get(), 41, nullptr);
  notification_server::emit_closed(other.get(), 41, server.caller.c_str());
  settle();
  EXPECT_EQ(bus.active().size(), 1u) << "a closed signal from another sender was taken";
  g_dbus_connection_close_sync(other.get(), nullptr, nullptr);

  server.close_by_itself(41);
  // Each check sends a new request and runs the main context inside this wait, so pump_until is
  // nested here.
  ASSERT_TRUE(pump_until([&] { return bus.active().empty(); }, "the entry to be forgotten"));
  // The server closed it by itself, so no close request may be sent back.
  EXPECT_TRUE(server.close_calls.empty());
}

TEST_F(private_bus, cancelled_and_bounded_notifications_are_closed_and_forgotten) {
  notification_server server(address, {"body"});
  bus_service bus(address);
  const std::size_t shows = services::notification::max_kept + 3;
  for (std::size_t i = 0; i < shows; ++i)
    ASSERT_TRUE(bus.ask("notify", {{"options", {{"body", std::string(1024, 'x')}}}}).ok());
  // The answer to a show does not wait for the closing of an older entry, so the three close calls
  // are awaited separately. Page ids 1 to 3 were the server's 41 to 43, which leaves 4 as the
  // oldest kept.
  ASSERT_TRUE(
      pump_until([&] { return server.close_calls.size() == 3; }, "the three oldest to be closed"));
  EXPECT_EQ(server.close_calls, (std::vector<std::uint32_t>{41, 42, 43}));
  const json active = bus.active();
  ASSERT_EQ(active.size(), services::notification::max_kept);
  EXPECT_EQ(active.front()["id"], 4);

  ASSERT_TRUE(bus.ask("cancel", {{"notifications", {4, 5}}}).ok());
  EXPECT_EQ(bus.active().size(), services::notification::max_kept - 2);
  // Without a list, cancel applies to everything still kept.
  ASSERT_TRUE(bus.ask("cancel", json::object()).ok());
  EXPECT_EQ(bus.active(), json::array());
  // Three closed by the bound, two by id and the remaining max_kept - 2 by the last cancel make
  // max_kept + 3, the number shown: each was closed exactly once.
  EXPECT_EQ(server.close_calls.size(), shows);
}

// Shows with the same id are sent back to back, before the first answer can arrive. The second
// must still learn the outcome of the first: it replaces 41 if that one was shown, and starts with
// 0 if it was refused.
TEST_F(private_bus, same_id_shows_in_flight_and_failed_shows) {
  const struct {
    const char* name;
    std::vector<std::string> titles;  // shown with id 7, all sent before the server answers
    std::vector<std::uint32_t> replaces;
    // Null means that only the presence of one entry with id 7 is checked, not its title or body.
    json active;
    std::vector<std::uint32_t> closed_by_cancel;
  } cases[] = {
      {"two shows: the second replaces the first",
       {"first", "second"},
       {0, 41},
       json::parse(R"([{"id":7,"title":"second","body":""}])"),
       {41}},
      {"the first fails: the second is shown anew",
       {"fail", "second"},
       {0},
       json::parse(R"([{"id":7,"title":"second","body":""}])"),
       {41}},
      {"a single failed show is not kept", {"fail"}, {}, json::array(), {}},
      {"the second fails: the first stays as it was shown", {"first", "fail"}, {0}, nullptr, {41}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    notification_server server(address, {"body"});
    bus_service bus(address);
    // Sized in advance and not resized afterwards, so each callback can write to its own slot
    // whatever the order of the answers.
    std::vector<std::optional<result<json>>> answers(c.titles.size());
    std::vector<toolkit::responder> replies;
    for (std::size_t i = 0; i < c.titles.size(); ++i) {
      replies.emplace_back([&answers, i](result<json> r) { answers[i].emplace(std::move(r)); });
      bus.service.handle("notify", {{"options", {{"title", c.titles[i]}, {"id", 7}}}},
                         replies.back());
    }
    ASSERT_TRUE(pump_until(
        [&] {
          return std::all_of(answers.begin(), answers.end(), [](auto& a) { return a.has_value(); });
        },
        "every show's answer"));
    for (std::size_t i = 0; i < c.titles.size(); ++i)
      EXPECT_EQ(answers[i]->ok(), c.titles[i] != "fail") << i;
    std::vector<std::uint32_t> replaces;
    for (const auto& call : server.notify_calls) replaces.push_back(call.replaces_id);
    EXPECT_EQ(replaces, c.replaces);
    const json active = bus.active();
    if (c.active.is_null()) {
      ASSERT_EQ(active.size(), 1u);
      EXPECT_EQ(active[0]["id"], 7);
    } else {
      EXPECT_EQ(active, c.active);
    }
    ASSERT_TRUE(bus.ask("cancel", json::object()).ok());
    // Cancelling everything shows what the service still knew about: 41 where one show succeeded,
    // and nothing where the only show was refused.
    EXPECT_EQ(server.close_calls, c.closed_by_cancel) << "nothing is left that cannot be closed";
  }
}

TEST_F(private_bus, a_server_that_leaves_the_bus_takes_its_notifications) {
  bus_service bus(address);
  {
    // The notifier exists before any server does. Leaving this scope releases the name, which is
    // how the server leaves the bus.
    notification_server server(address, {"body"});
    ASSERT_TRUE(bus.ask("notify", {{"options", {{"title", "t"}}}}).ok());
    ASSERT_EQ(bus.active().size(), 1u);
  }
  ASSERT_TRUE(pump_until([&] { return bus.active().empty(); }, "the entries to be forgotten"));
  notification_server next(address, {"body"});
  ASSERT_TRUE(bus.ask("notify", {{"options", {{"title", "u"}, {"id", 1}}}}).ok());
  ASSERT_EQ(next.notify_calls.size(), 1u);
  // Page id 1 stood for 41 on the first server. The new server also counts from 41, so a stale id
  // could hit an unrelated notification; 0 proves that the link was dropped.
  EXPECT_EQ(next.notify_calls[0].replaces_id, 0u) << "the old server's id is not reused";
}

}  // namespace
}  // namespace mirel
