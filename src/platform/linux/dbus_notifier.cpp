// Desktop notifications over org.freedesktop.Notifications, with GIO's GDBus: the service's ids
// mapped to the server's, the body escaped for a server that reads markup.
#include "platform/linux/dbus_notifier.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/markup.hpp"
#include "platform/glib/handle.hpp"
#include "toolkit/callback.hpp"

namespace mirel::linux_sys {

using glib::id_handle;

using glib::adopt_ref;
using glib::gchar_ptr;
using glib::gerror_out;
using glib::gerror_ptr;
using glib::gobject_ptr;
using glib::gvariant_ptr;
using glib::handle;

namespace {

using services::notification_content;
using services::notification_id;
using services::notification_sender;

constexpr const char* server_name = "org.freedesktop.Notifications";
constexpr const char* server_path = "/org/freedesktop/Notifications";
constexpr const char* server_interface = "org.freedesktop.Notifications";
// A server that does not answer within this time is treated as absent; the page's promise waits
// for it, so GDBus's default of 25 s would be too long.
constexpr int call_timeout_ms = 10'000;
// The server's capability that makes it read the body as markup.
constexpr std::string_view body_markup_capability = "body-markup";
// The server's default display time.
constexpr std::int32_t default_expire_timeout = -1;

using variant_iter_ptr = handle<GVariantIter, g_variant_iter_free>;

// A signal subscription on a bus connection, ended when this dies or is reset.
class signal_subscription {
 public:
  signal_subscription() noexcept = default;
  signal_subscription(gobject_ptr<GDBusConnection> connection, guint id) noexcept
      : m_connection(std::move(connection)), m_id(id) {}
  ~signal_subscription() { reset(); }
  signal_subscription(signal_subscription&& other) noexcept
      : m_connection(std::move(other.m_connection)), m_id(std::exchange(other.m_id, 0u)) {}
  signal_subscription& operator=(signal_subscription&& other) noexcept {
    if (this != &other) {
      reset();
      m_connection = std::move(other.m_connection);
      m_id = std::exchange(other.m_id, 0u);
    }
    return *this;
  }

  void reset() noexcept {
    if (m_id) g_dbus_connection_signal_unsubscribe(m_connection.get(), m_id);
    m_id = 0;
    m_connection.reset();
  }

 private:
  gobject_ptr<GDBusConnection> m_connection;
  guint m_id = 0;
};

using name_watch = id_handle<g_bus_unwatch_name>;

// Makes text safe for a body that the server reads as markup: the markup subset servers accept
// (b, i, u, a, img) needs a "<" to start, and "&" starts an entity, so escaping these three keeps
// a message from turning into a link or an image.
std::string escape_body_markup(std::string_view text) {
  return escape_markup(text, markup_place::text);
}

// GVariant strings must be UTF-8; pages send UTF-8 already, so this only guards against a stray
// invalid sequence turning into a failed call.
std::string valid_utf8(const std::string& text) {
  gchar_ptr fixed(g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size())));
  return fixed.get();
}

std::string describe(const GError* e) {
  if (g_dbus_error_is_remote_error(e)) {
    gchar_ptr name(g_dbus_error_get_remote_error(e));
    const std::string remote = name ? name.get() : "";
    if (remote == "org.freedesktop.DBus.Error.ServiceUnknown" ||
        remote == "org.freedesktop.DBus.Error.NameHasNoOwner")
      return "no desktop notification server is running";
    const gerror_ptr copy(g_error_copy(e));
    g_dbus_error_strip_remote_error(copy.get());
    return std::string("the desktop notification server failed: ") + copy->message;
  }
  if (g_error_matches(e, G_IO_ERROR, G_IO_ERROR_TIMED_OUT))
    return "the desktop notification server did not answer";
  return std::string("cannot reach the desktop notification server: ") + e->message;
}

class dbus_notifier final : public services::notifier {
 public:
  explicit dbus_notifier(std::string bus_address)
      : m_address(std::move(bus_address)), m_cancel(adopt_ref(g_cancellable_new())) {}

  ~dbus_notifier() override {
    // Every completion still in flight sees the cancellation and drops its callback untouched.
    g_cancellable_cancel(m_cancel.get());
    *m_alive = false;
    unsubscribe();
  }

  dbus_notifier(const dbus_notifier&) = delete;
  dbus_notifier& operator=(const dbus_notifier&) = delete;

 public:
  // notifier:
  void show(notification_id id, const notification_sender& sender, notification_content content,
            done_callback done) override {
    // Asked for every notification rather than once: the server that answers can change while we
    // run (a desktop session restarts its daemon), and a notification is rare enough not to care.
    call("GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
         [this, id, sender, content = std::move(content),
          done = std::move(done)](result<gvariant_ptr> reply) mutable {
           if (!reply) {
             done(reply.err());
             return;
           }
           variant_iter_ptr iter;
           g_variant_get(reply->get(), "(as)", iter.out());
           const gchar* cap = nullptr;
           bool markup = false;
           while (g_variant_iter_next(iter.get(), "&s", &cap))
             markup = markup || cap == body_markup_capability;
           if (markup) content.body = escape_body_markup(content.body);
           notify(id, sender, content, std::move(done));
         });
  }

  void close(notification_id id, done_callback done) override {
    const auto it = m_server_ids.find(id);
    if (it == m_server_ids.end()) {
      later([done = std::move(done)]() mutable { done({}); });  // not shown: nothing to close
      return;
    }
    const std::uint32_t server_id = it->second;
    call("CloseNotification", g_variant_new("(u)", server_id), G_VARIANT_TYPE("()"),
         [this, id, server_id, done = std::move(done)](result<gvariant_ptr> reply) mutable {
           if (!reply) {
             done(reply.err());
             return;
           }
           // Reported here or by the closed signal, whichever comes first.
           const bool reported = forget(id, server_id);
           done({});
           if (reported) report_closed(id);
         });
  }

 private:
  using connection_callback = toolkit::unique_callback<void(result<GDBusConnection*>)>;
  using reply_callback = toolkit::unique_callback<void(result<gvariant_ptr>)>;

  void notify(notification_id id, const notification_sender& sender,
              const notification_content& content, done_callback done) {
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    // The installed desktop entry and icon are both named after the application identifier; the
    // server uses them for the sender's icon and to group our notifications.
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    if (!sender.app_id.empty())
      g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                            g_variant_new_string(valid_utf8(sender.app_id).c_str()));
    // A notification still shown is replaced in place under the server's id for it.
    const auto shown = m_server_ids.find(id);
    const std::uint32_t replaces = shown == m_server_ids.end() ? 0 : shown->second;
    GVariant* params =
        g_variant_new("(susssasa{sv}i)", valid_utf8(sender.app_name).c_str(), replaces,
                      valid_utf8(sender.app_id).c_str(), valid_utf8(content.title).c_str(),
                      valid_utf8(content.body).c_str(), &actions, &hints, default_expire_timeout);
    call("Notify", params, G_VARIANT_TYPE("(u)"),
         [this, id, done = std::move(done)](result<gvariant_ptr> reply) mutable {
           if (!reply) {
             done(reply.err());
             return;
           }
           guint32 server_id = 0;
           g_variant_get(reply->get(), "(u)", &server_id);
           m_server_ids[id] = server_id;
           done({});
         });
  }

  // Drops the mapping of `id` if it still names `server_id`; true when it did.
  bool forget(notification_id id, std::uint32_t server_id) {
    const auto it = m_server_ids.find(id);
    if (it == m_server_ids.end() || it->second != server_id) return false;
    m_server_ids.erase(it);
    return true;
  }

  // Runs `task` from the main loop, unless we are gone by then.
  void later(toolkit::unique_callback<void()> task) {
    struct pending {
      std::shared_ptr<bool> alive;
      toolkit::unique_callback<void()> task;
    };
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) {
          auto* p = static_cast<pending*>(data);
          if (*p->alive) p->task();
          return gboolean(G_SOURCE_REMOVE);
        },
        new pending{m_alive, std::move(task)},
        [](gpointer data) { delete static_cast<pending*>(data); });
  }

  // The state a GLib callback may see after we are gone; it checks `alive` before touching us.
  struct completion {
    std::shared_ptr<bool> alive;
    dbus_notifier* owner;
    reply_callback on_reply;
    bool session_bus = false;
  };

  static bool dropped(const completion& c, const GError* e) {
    return !*c.alive || (e && g_error_matches(e, G_IO_ERROR, G_IO_ERROR_CANCELLED));
  }

  // Calls `method` on the server; `params` is floating and consumed.
  void call(const char* method, GVariant* params, const GVariantType* reply_type,
            reply_callback done) {
    with_connection([this, method, reply_type,
                     owned_params = gvariant_ptr(params ? g_variant_ref_sink(params) : nullptr),
                     done = std::move(done)](result<GDBusConnection*> connection) mutable {
      if (!connection) {
        done(connection.err());
        return;
      }
      g_dbus_connection_call(*connection, server_name, server_path, server_interface, method,
                             owned_params.get(), reply_type, G_DBUS_CALL_FLAGS_NONE,
                             call_timeout_ms, m_cancel.get(), &on_call_reply,
                             new completion{m_alive, this, std::move(done), false});
    });
  }

  static void on_call_reply(GObject* source, GAsyncResult* res, gpointer data) {
    std::unique_ptr<completion> c(static_cast<completion*>(data));
    gerror_out e;
    gvariant_ptr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &e));
    if (dropped(*c, e.get())) return;
    if (e)
      c->on_reply(make_error(describe(e.get())));
    else
      c->on_reply(std::move(reply));
  }

  // Runs `next` with the bus connection, connecting first when there is none (or it was lost).
  void with_connection(connection_callback next) {
    if (m_connection && !g_dbus_connection_is_closed(m_connection.get())) {
      next(m_connection.get());
      return;
    }
    m_waiting.push_back(std::move(next));
    if (m_waiting.size() > 1) return;  // a connection is on its way
    unsubscribe();
    m_connection.reset();
    auto* c = new completion{m_alive, this, nullptr, m_address.empty()};
    if (m_address.empty()) {
      g_bus_get(G_BUS_TYPE_SESSION, m_cancel.get(), &on_connected, c);
    } else {
      g_dbus_connection_new_for_address(
          m_address.c_str(),
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, m_cancel.get(), &on_connected, c);
    }
  }

  static void on_connected(GObject*, GAsyncResult* res, gpointer data) {
    std::unique_ptr<completion> c(static_cast<completion*>(data));
    gerror_out e;
    auto connection = adopt_ref(c->session_bus ? g_bus_get_finish(res, &e)
                                               : g_dbus_connection_new_for_address_finish(res, &e));
    if (dropped(*c, e.get())) return;
    c->owner->connected(std::move(connection), e ? describe(e.get()) : std::string());
  }

  void connected(gobject_ptr<GDBusConnection> connection, const std::string& failure) {
    auto waiting = std::move(m_waiting);
    m_waiting.clear();
    if (!connection) {
      // Nothing is kept, so the next notification tries again.
      for (auto& next : waiting) next(make_error(failure));
      return;
    }
    m_connection = std::move(connection);
    subscribe();
    for (auto& next : waiting) next(m_connection.get());
  }

  // The closed signal is taken only from the server's own path, and only from the connection that
  // owns the server's name: the bus filters by the name, and the owner's unique name, which the
  // bus stamps on every message, is checked again here, since a signal sent straight to us
  // passes no filter of the bus.
  void subscribe() {
    const auto free_data = [](gpointer data) { delete static_cast<signal_data*>(data); };
    m_subscription = signal_subscription(
        m_connection, g_dbus_connection_signal_subscribe(
                          m_connection.get(), server_name, server_interface, "NotificationClosed",
                          server_path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &on_closed_signal,
                          new signal_data{m_alive, this}, free_data));
    m_watch = name_watch(g_bus_watch_name_on_connection(
        m_connection.get(), server_name, G_BUS_NAME_WATCHER_FLAGS_NONE, &on_server_appeared,
        &on_server_vanished, new signal_data{m_alive, this}, free_data));
  }

  void unsubscribe() {
    m_subscription.reset();
    m_watch.reset();
    m_owner.clear();
  }

  static void on_server_appeared(GDBusConnection*, const gchar*, const gchar* owner,
                                 gpointer data) {
    const auto* s = static_cast<signal_data*>(data);
    if (!*s->alive) return;
    const bool replaced = !s->owner->m_owner.empty() && s->owner->m_owner != owner;
    s->owner->m_owner = owner;
    if (replaced) s->owner->server_lost();
  }

  static void on_server_vanished(GDBusConnection*, const gchar*, gpointer data) {
    const auto* s = static_cast<signal_data*>(data);
    if (!*s->alive || s->owner->m_owner.empty()) return;  // also called when it never appeared
    s->owner->m_owner.clear();
    s->owner->server_lost();
  }

  // The server took its notifications with it, and a new one hands out its ids afresh.
  void server_lost() {
    m_server_ids.clear();
    report_all_gone();
  }

  struct signal_data {
    std::shared_ptr<bool> alive;
    dbus_notifier* owner;
  };

  static void on_closed_signal(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                               const gchar*, GVariant* params, gpointer data) {
    const auto* s = static_cast<signal_data*>(data);
    if (!*s->alive || !g_variant_is_of_type(params, G_VARIANT_TYPE("(uu)"))) return;
    if (!sender || s->owner->m_owner.empty() || s->owner->m_owner != sender) return;
    guint32 server_id = 0, reason = 0;
    g_variant_get(params, "(uu)", &server_id, &reason);
    auto& ids = s->owner->m_server_ids;
    const auto it = std::find_if(ids.begin(), ids.end(), [server_id](const auto& entry) {
      return entry.second == server_id;
    });
    if (it == ids.end()) return;  // not ours, or reported already
    const notification_id id = it->first;
    ids.erase(it);
    s->owner->report_closed(id);
  }

  std::string m_address;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
  gobject_ptr<GCancellable> m_cancel;
  gobject_ptr<GDBusConnection> m_connection;
  std::vector<connection_callback> m_waiting;
  signal_subscription m_subscription;
  name_watch m_watch;
  std::string m_owner;  // the unique name of the server's connection, empty while none owns it
  // The server's id for each notification of ours it shows.
  std::map<notification_id, std::uint32_t> m_server_ids;
};

}  // namespace

std::unique_ptr<services::notifier> make_dbus_notifier(std::string bus_address) {
  return std::make_unique<dbus_notifier>(std::move(bus_address));
}

}  // namespace mirel::linux_sys
