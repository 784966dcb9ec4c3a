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

notification::notification(std::unique_ptr<notifier> backend) : m_backend(std::move(backend)) {}

result<void> notification::initialize(toolkit::app& application, const nlohmann::json*) {
  if (!m_backend) return make_error("no notifier for this platform");
  m_capabilities = m_backend->capabilities();
  m_backend->on_closed([this](notification_id closed) { forget_notifier_id(closed); });
  // What went away at once (the notification server left the bus) is gone, but a show still in
  // flight gets its own answer.
  m_backend->on_all_gone([this] {
    forget_if([](const shown& s) { return !s.in_flight; }, "the notification server went away");
  });
  const auto& identity = application.config().identity;
  m_sender.app_name = identity.product_name;
  m_sender.app_id = identity.identifier;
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
    reply.resolve(std::string(permission_name(m_backend->permission())));
  } else if (operation == "is_permission_granted") {
    reply.resolve(m_backend->permission() == notification_permission::granted);
  } else if (operation == "check_permissions") {
    reply.resolve({{"display", std::string(permission_name(m_backend->permission()))}});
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
  show(std::move(*opts), [reply = std::move(reply)](result<std::int64_t> id) mutable {
    if (id)
      reply.resolve(*id);
    else
      reply.reject("notify: " + id.err().message);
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
  if (all.empty()) {
    reply.resolve(json::array());
    return;
  }
  gathering g;
  g.reply.emplace(std::move(reply));
  g.ids = json::array();
  for (std::size_t i = 0; i < all.size(); ++i) g.ids.push_back(nullptr);
  g.remaining = all.size();
  const auto key = gather(std::move(g));
  for (std::size_t i = 0; i < all.size(); ++i) {
    show(std::move(all[i]), [this, key, i](result<std::int64_t> id) {
      if (id) {
        if (const auto it = m_gatherings.find(key); it != m_gatherings.end())
          it->second.ids[i] = *id;
        gathered(key, std::nullopt);
      } else {
        gathered(key, "batch: notification " + std::to_string(i) + ": " + id.err().message);
      }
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
  close(std::move(ids), std::move(reply), prefix);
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
    // The same id again: the page updates that notification, which is replaced in place.
    previous->title = opts.title;
    previous->body = opts.body;
    previous->close_when_shown = false;
    if (previous->in_flight) {
      // One show per notification at a time: a notifier may learn how to replace it only from
      // the answer to the first.
      auto superseded =
          std::exchange(previous->waiting,
                        waiting_show{std::move(opts.title), std::move(opts.body), std::move(done)});
      if (superseded)
        superseded->done(make_error("replaced by a later update before it was shown"));
    } else {
      send(*previous, std::move(opts.title), std::move(opts.body), std::move(done));
    }
  } else {
    m_shown.push_back(
        {id, m_next_notifier_id++, opts.title, opts.body, false, false, false, std::nullopt});
    send(m_shown.back(), std::move(opts.title), std::move(opts.body), std::move(done));
  }
  keep_bounded();
}

void notification::send(shown& entry, std::string title, std::string body, shown_done done) {
  entry.in_flight = true;
  m_backend->show(entry.notifier_id, m_sender, {std::move(title), std::move(body)},
                  [this, notifier_id = entry.notifier_id, id = entry.id,
                   done = std::move(done)](result<void> outcome) mutable {
                    shown_by_notifier(notifier_id, id, std::move(outcome), std::move(done));
                  });
}

void notification::shown_by_notifier(notification_id notifier_id, std::int64_t id,
                                     result<void> outcome, shown_done done) {
  const auto it = std::find_if(m_shown.begin(), m_shown.end(), [notifier_id](const shown& s) {
    return s.notifier_id == notifier_id;
  });
  if (it == m_shown.end()) {
    // Forgotten while the notifier was busy (over the bound, or closed by the system): nothing
    // could close it later, so it is closed now rather than kept or re-added.
    if (outcome) {
      if (m_capabilities.close) m_backend->close(notifier_id, [](result<void>) {});
      done(id);
    } else {
      done(outcome.err());
    }
    return;
  }
  if (outcome) {
    it->on_screen = true;
  } else if (!it->on_screen && !it->waiting) {
    m_shown.erase(it);  // never shown, and nothing else asked for it
    done(outcome.err());
    return;
  }
  if (it->waiting) {
    auto next = std::move(*it->waiting);
    it->waiting.reset();
    send(*it, std::move(next.title), std::move(next.body), std::move(next.done));
  } else {
    it->in_flight = false;
    if (it->close_when_shown) close({it->id}, std::nullopt, {});
  }
  if (outcome)
    done(id);
  else
    done(outcome.err());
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
    if (oldest.on_screen && !oldest.in_flight && m_capabilities.close)
      m_backend->close(oldest.notifier_id, [](result<void>) {});
    const auto gone = oldest.notifier_id;
    forget_if([gone](const shown& s) { return s.notifier_id == gone; },
              "closed: more than " + std::to_string(max_kept) + " notifications were shown");
  }
}

void notification::close(std::vector<std::int64_t> ids, std::optional<toolkit::responder> reply,
                         std::string error_prefix) {
  // One for the loop below, so an empty list still answers.
  const auto key = gather({std::move(reply), nullptr, 1, std::nullopt});
  for (const auto id : ids) {
    shown* entry = find(id);
    if (!entry) continue;  // closed already, or never shown: nothing to do
    if (!entry->on_screen || entry->in_flight) {
      entry->close_when_shown = true;  // closed as soon as the notifier has shown it
      continue;
    }
    const notification_id notifier_id = entry->notifier_id;
    if (!m_capabilities.close) {
      forget_notifier_id(notifier_id);
      continue;
    }
    ++m_gatherings.at(key).remaining;
    m_backend->close(notifier_id, [this, key, notifier_id, error_prefix](result<void> r) {
      if (r) {
        forget_notifier_id(notifier_id);
        gathered(key, std::nullopt);
      } else {
        gathered(key, error_prefix + r.err().message);
      }
    });
  }
  gathered(key, std::nullopt);
}

std::uint64_t notification::gather(gathering g) {
  const auto key = m_next_gathering++;
  m_gatherings.emplace(key, std::move(g));
  return key;
}

void notification::gathered(std::uint64_t key, std::optional<std::string> error) {
  const auto it = m_gatherings.find(key);
  if (it == m_gatherings.end()) return;
  auto& g = it->second;
  if (error && !g.first_error) g.first_error = std::move(error);
  if (--g.remaining > 0) return;
  auto done = m_gatherings.extract(it);
  auto& finished = done.mapped();
  if (!finished.reply) return;
  if (finished.first_error)
    finished.reply->reject(*finished.first_error);
  else
    finished.reply->resolve(std::move(finished.ids));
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

void notification::forget_notifier_id(notification_id notifier_id) {
  forget_if([notifier_id](const shown& s) { return s.notifier_id == notifier_id; },
            "closed before it could be updated");
}

}  // namespace mirel::services
