// The notification service: desktop notifications for pages, and the page's Notification shim.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/notification/notifier.hpp"
#include "toolkit/plugin.hpp"

namespace mirel::services {

// Operations, as "plugin:notification|<operation>" (all answers are JSON):
//   notify, show   {options:{title, body, id?}}   shows it; answers the notification's id. An id
//                                                 still shown is replaced in place, also
//                                                 while its first show awaits the server.
//   batch          {notifications:[options...]}  shows each; answers their ids in order
//   cancel         {notifications:[id...]}       closes those still shown (all when absent)
//   remove_active  {notifications:[{id}...]}     the same, with records as get_active gives them
//   get_active     {}                            [{id, title, body}] of those still shown, the
//                                                 newest max_kept at most (see below)
//   get_pending    {}                            [] : the desktop has no scheduled notifications
//   request_permission, permission_state  the platform's answer: "granted" (on the desktop, where
//                                         notifications need no permission), "denied", "prompt"
//   is_permission_granted                 true when granted; check_permissions {display:answer}
//   create_channel, delete_channel, list_channels, register_action_types, register_listener:
//                  refused with "<operation>: not supported on this platform". Channels and action
//                  types exist only on mobile systems, and the desktop notification server reports
//                  nothing a page listener could usefully receive without actions.
class notification final : public toolkit::plugin {
 public:
  explicit notification(std::unique_ptr<notifier> backend);
  notification(const notification&) = delete;
  notification& operator=(const notification&) = delete;

  std::string_view name() const override { return "notification"; }
  result<void> initialize(toolkit::app& application, const nlohmann::json* settings) override;
  std::vector<toolkit::init_script> init_scripts() const override;
  bool handle_command(toolkit::command_call& call, toolkit::responder& reply) override;

  // What is kept of the notifications still shown, for get_active, cancel and replacing: at most
  // this many, holding at most this many bytes of text. Past either, the oldest is closed on the
  // desktop and forgotten, so nothing is left shown that the page can no longer reach.
  static constexpr std::size_t max_kept = 32;
  static constexpr std::size_t max_kept_text_bytes = std::size_t{1} << 20;

 private:
  // The operations without the page request around them; false when `operation` does not exist.
  bool handle(std::string_view operation, const nlohmann::json& args, toolkit::responder& reply);

  using shown_done = toolkit::unique_callback<void(result<std::int64_t>)>;
  // A show of an id whose previous show the notifier has not answered yet: sent once it has, in
  // place of the one that show made. Only the latest waits; an earlier one it supersedes is
  // answered at once, so a page updating faster than the notifier answers (or one that never
  // answers, until its calls time out) holds one update per id, not a queue.
  struct waiting_show {
    std::string title, body;
    shown_done done;
  };
  struct shown {
    std::int64_t id;                  // the page's id
    notification_id notifier_id = 0;  // ours alone, so a late answer never reaches a newer one
    std::string title, body;
    bool on_screen = false;         // the notifier has shown it at least once
    bool close_when_shown = false;  // closed by the page before the notifier answered
    bool in_flight = false;         // a show of this entry awaits the notifier's answer
    std::optional<waiting_show> waiting;
  };
  struct options {
    std::optional<std::int64_t> id;
    std::string title, body;
  };
  // One answer gathered from several notifier calls (a batch's shows, a close of several ids):
  // kept here, so the calls' completions hold only its key.
  struct gathering {
    std::optional<toolkit::responder> reply;  // none for the service's own closes
    nlohmann::json ids;                       // a batch's ids in order; null for a close
    std::size_t remaining = 0;
    std::optional<std::string> first_error;
  };
  static result<options> read_options(const nlohmann::json& record);

  void show(options opts, shown_done done);
  void send(shown& entry, std::string title, std::string body, shown_done done);
  void shown_by_notifier(notification_id notifier_id, std::int64_t id, result<void> outcome,
                         shown_done done);
  // Forgets the entries `drop` picks; the shows still waiting on them fail with `why`.
  template <class Pred>
  void forget_if(Pred drop, const std::string& why);
  void keep_bounded();
  // Closes those of `ids` still shown; answers `reply` (may be none) once the notifier has.
  void close(std::vector<std::int64_t> ids, std::optional<toolkit::responder> reply,
             std::string error_prefix);
  std::uint64_t gather(gathering g);
  // One of a gathering's calls completed; the last one answers.
  void gathered(std::uint64_t key, std::optional<std::string> error);
  std::vector<std::int64_t> active_ids() const;
  shown* find(std::int64_t id);
  void forget_notifier_id(notification_id notifier_id);

  void op_notify(const nlohmann::json& args, toolkit::responder& reply);
  void op_batch(const nlohmann::json& args, toolkit::responder& reply);
  void op_close(std::string_view operation, const nlohmann::json& args, toolkit::responder& reply);

  notification_sender m_sender;
  notifier_capabilities m_capabilities;
  std::vector<shown> m_shown;  // in the order they were raised
  std::int64_t m_next_id = 1;
  notification_id m_next_notifier_id = 1;
  std::map<std::uint64_t, gathering> m_gatherings;
  std::uint64_t m_next_gathering = 1;
  // Last, so it goes first: its pending completions, which reach into the members above, are
  // dropped before those members go. The requests still gathering are refused as they go.
  std::unique_ptr<notifier> m_backend;
};

}  // namespace mirel::services
