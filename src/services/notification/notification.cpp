// The notification service: the page's notification operations, carried out on the desktop.
#include "services/notification/notification.hpp"

#include <algorithm>
#include <utility>

#include "services/notification/scripts.hpp"
#include "toolkit/app.hpp"

namespace mirel::services {

namespace {

using nlohmann::json;

// Text fields may arrive as numbers or booleans from pages that pass them unconverted; those read
// as their JSON text. Records and lists are not text.
result<std::string> read_text(const json& record, const char* key) {
  const auto it = record.find(key);
  if (it == record.end() || it->is_null()) return std::string();
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number() || it->is_boolean()) return it->dump();
  return make_error(std::string("options.") + key + " must be text");
}

const json* find_list(const json& args, const char* key) {
  if (!args.is_object()) return nullptr;
  const auto it = args.find(key);
  return it == args.end() || it->is_null() ? nullptr : &*it;
}

std::string not_supported(std::string_view operation) {
  return std::string(operation) + ": not supported on this platform";
}

}  // namespace

notification::notification(std::unique_ptr<notifier> backend) : m_backend(std::move(backend)) {
  m_backend->on_closed([this](std::uint32_t server_id) { forget_server_id(server_id); });
  // A server that went away took its notifications, and a new one reuses their ids.
  m_backend->on_server_lost([this] {
    forget_if([](const shown& s) { return !s.in_flight; }, "the notification server went away");
  });
}

result<void> notification::initialize(toolkit::app& application, const nlohmann::json*) {
  const auto& identity = application.config().identity;
  m_sender.app_name = identity.product_name;
  // The installed desktop entry and icon are both named after the application identifier; the
  // server uses them for the sender's icon and to group our notifications.
  m_sender.app_icon = identity.identifier;
  m_sender.desktop_entry = identity.identifier;
  return {};
}

std::vector<toolkit::init_script> notification::init_scripts() const {
  return {{std::string(notification_shim_script()), true}};
}

bool notification::handle_command(toolkit::command_call& call, toolkit::responder& reply) {
  return handle(call.operation, call.args, reply);
}

bool notification::handle(std::string_view operation, const nlohmann::json& args,
                          toolkit::responder& reply) {
  if (operation == "notify" || operation == "show") {
    op_notify(args, reply);
  } else if (operation == "batch") {
    op_batch(args, reply);
  } else if (operation == "cancel" || operation == "remove_active") {
    op_close(operation, args, reply);
  } else if (operation == "get_active") {
    json list = json::array();
    for (const auto& s : m_shown)
      if (!s.close_when_shown) list.push_back({{"id", s.id}, {"title", s.title}, {"body", s.body}});
    reply.resolve(std::move(list));
  } else if (operation == "get_pending") {
    reply.resolve(json::array());
  } else if (operation == "request_permission" || operation == "permission_state") {
    reply.resolve("granted");
  } else if (operation == "is_permission_granted") {
    reply.resolve(true);
  } else if (operation == "check_permissions") {
    reply.resolve({{"display", "granted"}});
  } else if (operation == "create_channel" || operation == "delete_channel" ||
             operation == "list_channels" || operation == "register_action_types" ||
             operation == "register_listener") {
    reply.reject(not_supported(operation));
  } else {
    return false;
  }
  return true;
}

result<notification::options> notification::read_options(const nlohmann::json& record) {
  if (!record.is_object()) return make_error("missing options record");
  options opts;
  if (const auto id = record.find("id"); id != record.end() && !id->is_null()) {
    if (!id->is_number_integer()) return make_error("options.id must be an integer");
    opts.id = id->get<std::int64_t>();
  }
  auto title = read_text(record, "title");
  if (!title) return title.err();
  auto body = read_text(record, "body");
  if (!body) return body.err();
  opts.title = std::move(*title);
  opts.body = std::move(*body);
  return opts;
}

void notification::op_notify(const nlohmann::json& args, toolkit::responder& reply) {
  const json* record = args.is_object() && args.contains("options") ? &args["options"] : nullptr;
  auto opts = record ? read_options(*record) : make_error("missing options record");
  if (!opts) {
    reply.reject("notify: " + opts.err().message);
    return;
  }
  auto shared_reply = std::make_shared<toolkit::responder>(std::move(reply));
  show(std::move(*opts), [shared_reply](result<std::int64_t> id) {
    if (id)
      shared_reply->resolve(*id);
    else
      shared_reply->reject("notify: " + id.err().message);
  });
}

void notification::op_batch(const nlohmann::json& args, toolkit::responder& reply) {
  const json* list = find_list(args, "notifications");
  if (!list || !list->is_array()) {
    reply.reject("batch: missing notifications list");
    return;
  }
  // All records are read before any is shown, so a bad one shows nothing.
  std::vector<options> all;
  for (std::size_t i = 0; i < list->size(); ++i) {
    auto opts = read_options((*list)[i]);
    if (!opts) {
      reply.reject("batch: notification " + std::to_string(i) + ": " + opts.err().message);
      return;
    }
    all.push_back(std::move(*opts));
  }
  struct progress {
    explicit progress(toolkit::responder r) : reply(std::move(r)) {}
    toolkit::responder reply;
    json ids;
    std::size_t remaining = 0;
    std::optional<std::string> first_error;
  };
  auto state = std::make_shared<progress>(std::move(reply));
  state->ids = json::array();
  state->remaining = all.size();
  if (all.empty()) {
    state->reply.resolve(std::move(state->ids));
    return;
  }
  for (std::size_t i = 0; i < all.size(); ++i) {
    state->ids.push_back(nullptr);
    show(std::move(all[i]), [state, i](result<std::int64_t> id) {
      if (id)
        state->ids[i] = *id;
      else if (!state->first_error)
        state->first_error = "batch: notification " + std::to_string(i) + ": " + id.err().message;
      if (--state->remaining > 0) return;
      if (state->first_error)
        state->reply.reject(*state->first_error);
      else
        state->reply.resolve(std::move(state->ids));
    });
  }
}

void notification::op_close(std::string_view operation, const nlohmann::json& args,
                            toolkit::responder& reply) {
  const std::string prefix = std::string(operation) + ": ";
  std::vector<std::int64_t> ids;
  const json* list = find_list(args, "notifications");
  if (!list) {
    ids = active_ids();  // no list: every notification still shown
  } else if (!list->is_array()) {
    reply.reject(prefix + "notifications must be a list");
    return;
  } else {
    for (const auto& item : *list) {
      // cancel takes ids, remove_active the records get_active gives; either form is accepted.
      const json* id = item.is_object() && item.contains("id") ? &item["id"] : &item;
      if (!id->is_number_integer()) {
        reply.reject(prefix + "each notification must be an id or a record with an id");
        return;
      }
      ids.push_back(id->get<std::int64_t>());
    }
  }
  close(std::move(ids), std::make_shared<toolkit::responder>(std::move(reply)), prefix);
}

void notification::show(options opts, shown_done done) {
  std::int64_t id;
  if (opts.id) {
    id = *opts.id;
  } else {
    while (find(m_next_id)) ++m_next_id;
    id = m_next_id++;
  }
  if (shown* previous = find(id)) {
    // The same id again: the page updates that notification, which the server replaces in place.
    previous->title = opts.title;
    previous->body = opts.body;
    previous->close_when_shown = false;
    if (previous->in_flight) {
      // Sent without the server's id it would make a second notification that nothing closes;
      // it goes once that id is known.
      auto superseded =
          std::exchange(previous->waiting,
                        waiting_show{std::move(opts.title), std::move(opts.body), std::move(done)});
      if (superseded)
        superseded->done(make_error("replaced by a later update before it was shown"));
    } else {
      send(*previous, std::move(opts.title), std::move(opts.body), std::move(done));
    }
  } else {
    m_shown.push_back({id, m_next_serial++, 0, opts.title, opts.body, false, false, std::nullopt});
    send(m_shown.back(), std::move(opts.title), std::move(opts.body), std::move(done));
  }
  keep_bounded();
}

void notification::send(shown& entry, std::string title, std::string body, shown_done done) {
  entry.in_flight = true;
  m_backend->show(m_sender, {std::move(title), std::move(body), entry.server_id},
                  [this, serial = entry.serial, id = entry.id,
                   done = std::move(done)](result<std::uint32_t> server_id) mutable {
                    shown_by_server(serial, id, std::move(server_id), std::move(done));
                  });
}

void notification::shown_by_server(std::uint64_t serial, std::int64_t id,
                                   result<std::uint32_t> server_id, shown_done done) {
  const auto it = std::find_if(m_shown.begin(), m_shown.end(),
                               [serial](const shown& s) { return s.serial == serial; });
  if (it == m_shown.end()) {
    // Forgotten while the server was busy (over the bound, or closed by the server): nothing
    // could close it later, so it is closed now rather than kept or re-added.
    if (server_id) {
      m_backend->close(*server_id, [](result<void>) {});
      done(id);
    } else {
      done(server_id.err());
    }
    return;
  }
  if (server_id) {
    it->server_id = *server_id;
  } else if (it->server_id == 0 && !it->waiting) {
    m_shown.erase(it);  // never shown, and nothing else asked for it
    done(server_id.err());
    return;
  }
  if (it->waiting) {
    auto next = std::move(*it->waiting);
    it->waiting.reset();
    send(*it, std::move(next.title), std::move(next.body), std::move(next.done));
  } else {
    it->in_flight = false;
    if (it->close_when_shown) close({it->id}, nullptr, {});
  }
  if (server_id)
    done(id);
  else
    done(server_id.err());
}

template <class Pred>
void notification::forget_if(Pred drop, const std::string& why) {
  std::vector<shown_done> failed;
  std::erase_if(m_shown, [&](shown& s) {
    if (!drop(s)) return false;
    if (s.waiting) failed.push_back(std::move(s.waiting->done));
    return true;
  });
  for (auto& done : failed) done(make_error(why));
}

void notification::keep_bounded() {
  std::size_t bytes = 0;
  for (const auto& s : m_shown) {
    bytes += s.title.size() + s.body.size();
    if (s.waiting) bytes += s.waiting->title.size() + s.waiting->body.size();
  }
  // The newest stays whatever its size: the page just asked for it.
  while (m_shown.size() > 1 && (m_shown.size() > max_kept || bytes > max_kept_text_bytes)) {
    const shown& oldest = m_shown.front();
    if (oldest.waiting) bytes -= oldest.waiting->title.size() + oldest.waiting->body.size();
    bytes -= oldest.title.size() + oldest.body.size();
    // One in flight is closed when its answer comes, as it is no longer kept.
    if (oldest.server_id != 0 && !oldest.in_flight)
      m_backend->close(oldest.server_id, [](result<void>) {});
    const auto serial = oldest.serial;
    forget_if([serial](const shown& s) { return s.serial == serial; },
              "closed: more than " + std::to_string(max_kept) + " notifications were shown");
  }
}

void notification::close(std::vector<std::int64_t> ids, std::shared_ptr<toolkit::responder> reply,
                         std::string error_prefix) {
  struct progress {
    std::shared_ptr<toolkit::responder> reply;
    std::size_t remaining = 1;  // one for the loop below, so an empty list still answers
    std::optional<std::string> first_error;
    void step_done() {
      if (--remaining > 0 || !reply) return;
      if (first_error)
        reply->reject(*first_error);
      else
        reply->resolve(nullptr);
    }
  };
  auto state = std::make_shared<progress>();
  state->reply = std::move(reply);
  for (const auto id : ids) {
    shown* entry = find(id);
    if (!entry) continue;  // closed already, or never shown: nothing to do
    if (entry->server_id == 0 || entry->in_flight) {
      entry->close_when_shown = true;  // closed as soon as the server tells us its id
      continue;
    }
    ++state->remaining;
    const std::uint32_t server_id = entry->server_id;
    m_backend->close(server_id, [this, state, server_id, error_prefix](result<void> r) {
      if (r)
        forget_server_id(server_id);
      else if (!state->first_error)
        state->first_error = error_prefix + r.err().message;
      state->step_done();
    });
  }
  state->step_done();
}

std::vector<std::int64_t> notification::active_ids() const {
  std::vector<std::int64_t> ids;
  for (const auto& s : m_shown) ids.push_back(s.id);
  return ids;
}

notification::shown* notification::find(std::int64_t id) {
  const auto it =
      std::find_if(m_shown.begin(), m_shown.end(), [id](const shown& s) { return s.id == id; });
  return it == m_shown.end() ? nullptr : &*it;
}

void notification::forget_server_id(std::uint32_t server_id) {
  if (server_id == 0) return;  // never a server's id; ours for "not answered yet"
  forget_if([server_id](const shown& s) { return s.server_id == server_id; },
            "closed before it could be updated");
}

}  // namespace mirel::services
