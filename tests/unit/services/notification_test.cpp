// The notification service's operations over a recording notification server.
#include "services/notification/notification.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fakes/fake_notifier.hpp"
#include "fakes/plugin_host.hpp"

namespace mirel {
namespace {

using nlohmann::json;
using testing::fake_notification_server;
using testing::fake_notifier;

// The fake server is given this text as its failure, and the tests expect it back behind the
// operation's own prefix, as in "cancel: " followed by this text.
constexpr const char* no_server = "no desktop notification server is running";

// Keeps two outcomes apart: found is what handle returned, that is, whether the service knows the
// operation, while value is what the responder was later given, a result or an error.
struct answer {
  bool found = false;
  std::optional<result<json>> value;  // empty while the request is unanswered
};

// Drives the service through handle, as a page request would, with a fake notifier behind it. The
// fake holds its answers back until run_pending, so a test can choose what happens between a
// request and the server's reply. Both the fake and the tests work on the same server record:
// tests set failures or permissions there and read back the shows and close calls.
class notification_service : public ::testing::Test {
 protected:
  notification_service() { restart(); }

  // A fresh service over `fresh`; the old service goes first.
  void restart(fake_notification_server fresh = {}) {
    // The old service owns a notifier that works on server, so it has to be gone before server is
    // overwritten. Otherwise its shutdown could touch the fresh record.
    service.reset();
    server = std::move(fresh);
    auto backend = std::make_unique<fake_notifier>(server);
    // The plain pointer has to be taken before the backend is moved into the service, which owns
    // it from then on. It dangles once the service is reset.
    fake = backend.get();
    service = host(std::move(backend));
  }

  // Sends one request and lets the server answer everything it was asked.
  answer request(std::string_view operation, const json& args) {
    // Shared with the responder, so a reply that comes after this function has returned still
    // writes to live memory. The caller gets a copy of the state as it is after run_pending.
    auto out = std::make_shared<answer>();
    toolkit::responder reply([out](result<json> r) { out->value.emplace(std::move(r)); });
    out->found = service->handle(operation, args, reply);
    fake->run_pending();
    return *out;
  }

  // Returns JSON null on failure, which is also what a successful cancel answers. The recorded
  // test failure is what tells the two apart, so a comparison with null cannot hide an error.
  json ok_value(std::string_view operation, const json& args) {
    const auto a = request(operation, args);
    EXPECT_TRUE(a.found) << operation;
    if (!a.value || !a.value->ok()) {
      ADD_FAILURE() << operation << " failed: " << (a.value ? a.value->err().message : "no answer");
      return nullptr;
    }
    return a.value->value();
  }

  // A missing answer or an unexpected success is turned into text in parentheses, so a comparison
  // with the expected message fails and shows what happened instead.
  std::string error_text(std::string_view operation, const json& args) {
    const auto a = request(operation, args);
    EXPECT_TRUE(a.found) << operation;
    if (!a.value) return "(no answer)";
    if (a.value->ok()) return "(succeeded with " + a.value->value().dump() + ")";
    return a.value->err().message;
  }

  // The service as the shell runs it: its sender is the configuration's product and identifier.
  static std::unique_ptr<testing::plugin_host<services::notification>> host(
      std::unique_ptr<fake_notifier> backend) {
    return std::make_unique<testing::plugin_host<services::notification>>(
        std::make_unique<services::notification>(std::move(backend)));
  }

  // Declared before service on purpose: members are destroyed in reverse order, so the service and
  // the notifier it owns go while server still exists.
  fake_notification_server server;
  fake_notifier* fake = nullptr;
  std::unique_ptr<testing::plugin_host<services::notification>> service;
};

// The options go in as the page would send them; title and body are what the notifier must
// receive, with a missing or null text read as empty and a number as its digits.
struct notify_case {
  std::string_view name;
  std::string_view operation;
  json options;
  std::string title, body;
};

TEST_F(notification_service, notify_and_show_send_the_title_and_body_as_plain_text) {
  // Markup stays the page's text here: a backend whose system reads markup escapes it itself.
  const std::vector<notify_case> cases = {
      {"plain notify", "notify", {{"title", "Hello"}, {"body", "World"}}, "Hello", "World"},
      {"show is the same", "show", {{"title", "Hello"}, {"body", "World"}}, "Hello", "World"},
      {"markup in the body is text",
       "notify",
       {{"title", "Hello"}, {"body", "World <b>x</b>"}},
       "Hello",
       "World <b>x</b>"},
      {"an ampersand is text", "show", {{"title", "a"}, {"body", "Q&A"}}, "a", "Q&A"},
      {"markup in the title is text",
       "notify",
       {{"title", "<b>T</b> & co"}, {"body", "b"}},
       "<b>T</b> & co",
       "b"},
      {"no body", "notify", {{"title", "Only a title"}}, "Only a title", ""},
      {"null body", "notify", {{"title", "t"}, {"body", nullptr}}, "t", ""},
      {"no title", "notify", {{"body", "b"}}, "", "b"},
      {"number title reads as its text", "notify", {{"title", 42}, {"body", "b"}}, "42", "b"},
      {"empty title stays empty", "notify", {{"title", ""}, {"body", "b"}}, "", "b"},
      {"other fields ignored",
       "notify",
       {{"title", "t"}, {"body", "b"}, {"icon", "x.png"}, {"tag", "z"}, {"silent", true}},
       "t",
       "b"},
  };
  // One service runs through all the rows, so the recorded shows are cleared to make index 0 this
  // row's call. No row gives an id, so each gets a fresh one and replaces nothing, though the
  // earlier notifications are still shown.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.shows.clear();
    EXPECT_TRUE(ok_value(c.operation, {{"options", c.options}}).is_number_integer());
    ASSERT_EQ(server.shows.size(), 1u);
    const auto& call = server.shows[0];
    EXPECT_EQ(call.sender.app_name, "mirel");
    EXPECT_EQ(call.sender.app_id, "io.quorvane.desktop");
    EXPECT_EQ(call.content.title, c.title);
    EXPECT_EQ(call.content.body, c.body);
    EXPECT_FALSE(call.replaces);
  }
}

TEST_F(notification_service, answers_the_page_id_given_or_a_fresh_one) {
  // An id given by the page does not move the counter for fresh ids: after 5 the next fresh one is
  // still 1.
  EXPECT_EQ(ok_value("notify", {{"options", {{"title", "a"}, {"id", 5}}}}), 5);
  EXPECT_EQ(ok_value("notify", {{"options", {{"title", "b"}}}}), 1);
  EXPECT_EQ(ok_value("notify", {{"options", {{"title", "c"}, {"id", 2}}}}), 2);
  // 2 is taken by a notification still shown, so the next fresh id skips it.
  EXPECT_EQ(ok_value("notify", {{"options", {{"title", "d"}}}}), 3);
  // The list is in the order the notifications were raised, not sorted by id, so 5 comes first.
  const json active = ok_value("get_active", json::object());
  EXPECT_EQ(active, json::parse(R"([{"id":5,"title":"a","body":""},{"id":1,"title":"b","body":""},
                                   {"id":2,"title":"c","body":""},{"id":3,"title":"d","body":""}])"));
}

TEST_F(notification_service, the_same_id_again_replaces_the_shown_notification) {
  // The second show goes out under the first one's notifier id with replaces set, and its texts
  // take the place of the kept ones, so get_active has one entry for id 7 rather than two.
  ok_value("notify", {{"options", {{"title", "first"}, {"id", 7}}}});
  ok_value("notify", {{"options", {{"title", "second"}, {"body", "new"}, {"id", 7}}}});
  ASSERT_EQ(server.shows.size(), 2u);
  EXPECT_TRUE(server.shows[1].replaces);
  EXPECT_EQ(server.shows[1].id, server.shows[0].id);
  EXPECT_EQ(ok_value("get_active", json::object()),
            json::parse(R"([{"id":7,"title":"second","body":"new"}])"));
}

TEST_F(notification_service, batch_shows_each_and_answers_their_ids_in_order) {
  // In these literals the JSON library reads a braced list of pairs that start with text as a
  // record, and other lists as arrays, so the brace depth matters. Fresh ids are counted past the
  // given one: the first record gets 1, the second keeps 20 and the third gets 2.
  const json ids = ok_value("batch", {{"notifications",
                                       {{{"title", "one"}, {"body", "1"}},
                                        {{"title", "two"}, {"id", 20}},
                                        {{"title", "three"}}}}});
  EXPECT_EQ(ids, json::parse("[1,20,2]"));
  ASSERT_EQ(server.shows.size(), 3u);
  EXPECT_EQ(server.shows[0].content.title, "one");
  EXPECT_EQ(server.shows[0].content.body, "1");
  EXPECT_EQ(server.shows[1].content.title, "two");
  EXPECT_EQ(server.shows[2].content.title, "three");
  EXPECT_EQ(ok_value("batch", {{"notifications", json::array()}}), json::array());
}

TEST_F(notification_service, a_bad_record_in_a_batch_shows_nothing) {
  // The title of the second record is itself a record, so it is refused; the number in the message
  // counts from 0. The valid first record must not be shown either, which means the whole list is
  // checked before anything is sent.
  EXPECT_EQ(error_text("batch", {{"notifications", {{{"title", "ok"}}, {{"title", {{"x", 1}}}}}}}),
            "batch: notification 1: options.title must be text");
  EXPECT_TRUE(server.shows.empty());
}

TEST_F(notification_service, cancel_and_remove_active_close_through_the_server) {
  // The two expectations use different numbering: closed holds positions in server.shows, counted
  // from 0, while still_active holds page ids, counted from 1. Cancelling ids 1 and 3 therefore
  // expects closed positions 0 and 2, with id 2 left.
  struct close_case {
    std::string_view name, operation;
    json args;
    std::vector<std::size_t> closed;         // which of the three shown, in the order raised
    std::vector<std::int64_t> still_active;  // page ids
  };
  // Each row starts from notifications 1, 2, 3 shown in that order.
  const std::vector<close_case> cases = {
      {"cancel by ids", "cancel", {{"notifications", {1, 3}}}, {0, 2}, {2}},
      {"remove_active by records",
       "remove_active",
       {{"notifications", {{{"id", 2}, {"title", "b"}}}}},
       {1},
       {1, 3}},
      {"cancel accepts records too", "cancel", {{"notifications", {{{"id", 3}}}}}, {2}, {1, 2}},
      {"an unknown id is no error and closes nothing",
       "cancel",
       {{"notifications", {99}}},
       {},
       {1, 2, 3}},
      {"no list closes every one", "remove_active", json::object(), {0, 1, 2}, {}},
      {"an empty list closes none", "cancel", {{"notifications", json::array()}}, {}, {1, 2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new service starts its fresh ids at 1 again, so the three shows below get the ids 1, 2 and
    // 3 that the rows rely on.
    restart();
    for (const char* title : {"a", "b", "c"}) ok_value("notify", {{"options", {{"title", title}}}});

    EXPECT_EQ(ok_value(c.operation, c.args), nullptr);
    std::vector<services::notification_id> closed;
    // Close calls carry the notifier's ids, not the page's, so the expected ones are looked up
    // from the recorded shows. The comparison also fixes the order in which they are closed.
    for (const auto i : c.closed) closed.push_back(server.shows[i].id);
    EXPECT_EQ(server.close_calls, closed);
    std::vector<std::int64_t> active;
    for (const auto& item : ok_value("get_active", json::object()))
      active.push_back(item["id"].get<std::int64_t>());
    EXPECT_EQ(active, c.still_active);
  }
}

TEST_F(notification_service, get_active_drops_what_the_server_closed_by_itself) {
  ok_value("notify", {{"options", {{"title", "a"}}}});
  ok_value("notify", {{"options", {{"title", "b"}}}});
  // The fake reports the closing to the service, which must drop its own record of page id 1.
  // Without that, get_active would still list it and the cancel below would send a needless close.
  fake->server_closed(server.shows[0].id);  // expired or dismissed by the user
  EXPECT_EQ(ok_value("get_active", json::object()),
            json::parse(R"([{"id":2,"title":"b","body":""}])"));
  // Cancelling the one the server closed has nothing left to do.
  EXPECT_EQ(ok_value("cancel", {{"notifications", {1}}}), nullptr);
  EXPECT_TRUE(server.close_calls.empty());
}

TEST_F(notification_service,
       a_notification_cancelled_before_the_server_answered_is_closed_once_shown) {
  // This test calls handle itself because the request helper runs the server after each call,
  // which would let the show finish before the cancel arrives.
  auto shown = std::make_shared<answer>();
  toolkit::responder notify_reply([shown](result<json> r) { shown->value.emplace(std::move(r)); });
  ASSERT_TRUE(service->handle("notify", {{"options", {{"title", "t"}, {"id", 4}}}}, notify_reply));
  auto cancelled = std::make_shared<answer>();
  toolkit::responder cancel_reply(
      [cancelled](result<json> r) { cancelled->value.emplace(std::move(r)); });
  ASSERT_TRUE(service->handle("cancel", {{"notifications", {4}}}, cancel_reply));
  // Now the server answers. The show succeeds, and the cancel that was waiting on it is carried
  // out with the notifier id of that show, so both requests succeed and nothing stays active.
  fake->run_pending();
  ASSERT_TRUE(shown->value && shown->value->ok());
  ASSERT_TRUE(cancelled->value && cancelled->value->ok());
  ASSERT_EQ(server.shows.size(), 1u);
  EXPECT_EQ(server.close_calls, std::vector<services::notification_id>{server.shows[0].id});
  EXPECT_EQ(ok_value("get_active", json::object()), json::array());
}

TEST_F(notification_service, what_is_kept_stays_bounded_and_the_oldest_is_closed) {
  using services::notification;
  // Two limits apply, one on the count and one on the total text. Four bodies of 256 KiB, 1 MiB
  // together, are kept, while a fifth pushes out the oldest. In the last row a single 2 MiB body
  // exceeds the limit alone, yet the newest notification is kept and only the one before it is
  // closed.
  const struct {
    const char* name;
    std::size_t shows, body_bytes, kept;
  } cases[] = {
      {"at the count bound", notification::max_kept, 10, notification::max_kept},
      {"past the count bound", notification::max_kept + 5, 10, notification::max_kept},
      {"large texts: the byte bound", 8, 256 * 1024, 4},
      {"one text past the byte bound is still kept", 2, 2 * 1024 * 1024, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    for (std::size_t i = 0; i < c.shows; ++i)
      ok_value("notify", {{"options", {{"body", std::string(c.body_bytes, 'x')}}}});
    const json active = ok_value("get_active", json::object());
    ASSERT_EQ(active.size(), c.kept);
    // The newest are kept, the oldest were closed on the desktop, in order.
    EXPECT_EQ(active.back()["id"], c.shows);
    // Fresh ids start at 1, so the last id equals the number of shows and the oldest one kept
    // follows those closed. With 8 shown and 4 kept, ids 1 to 4 are closed and the list starts at
    // 8 - 4 + 1 = 5.
    EXPECT_EQ(active.front()["id"], c.shows - c.kept + 1);
    std::vector<services::notification_id> closed;
    for (std::size_t i = 0; i < c.shows - c.kept; ++i) closed.push_back(server.shows[i].id);
    EXPECT_EQ(server.close_calls, closed);
  }
}

TEST_F(notification_service, same_id_shows_before_the_server_answers_make_one_notification) {
  // Only the latest update waits for the server's answer to the first show; the ones it
  // supersedes are refused at once, so updates faster than the server hold one entry per id.
  std::vector<std::shared_ptr<answer>> answers;
  // All four go in before the server answers. The first is sent at once and the second waits for
  // it; the third then takes the second's place, and the fourth the third's.
  for (const char* title : {"first", "second", "third", "fourth"}) {
    answers.push_back(std::make_shared<answer>());
    toolkit::responder reply([a = answers.back()](result<json> r) { a->value.emplace(r); });
    ASSERT_TRUE(service->handle("notify", {{"options", {{"title", title}, {"id", 7}}}}, reply));
  }
  // Positions 1 and 2 are the second and third updates. Their refusals are checked before
  // run_pending, which proves that they did not wait for the server.
  for (const std::size_t superseded : {1u, 2u}) {
    ASSERT_TRUE(answers[superseded]->value) << "answered before the server is";
    ASSERT_FALSE(answers[superseded]->value->ok());
    EXPECT_EQ(answers[superseded]->value->err().message,
              "notify: replaced by a later update before it was shown");
  }
  fake->run_pending();
  for (const std::size_t sent : {0u, 3u}) {
    ASSERT_TRUE(answers[sent]->value && answers[sent]->value->ok());
    EXPECT_EQ(answers[sent]->value->value(), 7);
  }
  // Four requests lead to two shows, the first and the latest. The latest is sent after the first
  // has been answered, so it can replace it under the same notifier id.
  ASSERT_EQ(server.shows.size(), 2u);
  EXPECT_FALSE(server.shows[0].replaces);
  EXPECT_TRUE(server.shows[1].replaces) << "replaces the first, not a second one";
  EXPECT_EQ(server.shows[1].content.title, "fourth");
  EXPECT_EQ(ok_value("get_active", json::object()),
            json::parse(R"([{"id":7,"title":"fourth","body":""}])"));
  // One close is enough, because both shows went out under one notifier id.
  ok_value("cancel", {{"notifications", {7}}});
  EXPECT_EQ(server.close_calls, std::vector<services::notification_id>{server.shows[0].id});
  EXPECT_EQ(ok_value("get_active", json::object()), json::array());
}

TEST_F(notification_service, many_large_updates_to_an_unanswered_show_hold_one_of_them) {
  // A server that never answers: the page goes on updating the same id with large bodies.
  const std::string big(std::size_t{1} << 20, 'x');
  // The responders count into this local by reference. The two requests still open after the loop
  // are answered by run_pending below, while the variable is still in scope.
  int refused = 0;
  for (int i = 0; i < 100; ++i) {
    toolkit::responder reply([&refused](result<json> r) { refused += r.ok() ? 0 : 1; });
    ASSERT_TRUE(service->handle("notify", {{"options", {{"title", "t"}, {"body", big}, {"id", 7}}}},
                                reply));
  }
  // Of 100 requests, the first is with the server and the last is waiting, so 100 - 2 = 98 have
  // been refused. At most one waiting body of 1 MiB is held, not a hundred.
  EXPECT_EQ(refused, 98) << "all but the first show and the latest update are answered at once";
  fake->run_pending();
  EXPECT_EQ(server.shows.size(), 2u);
}

TEST_F(notification_service, a_failed_show_is_never_kept_with_empty_texts) {
  // Both requests use id 7 and are handed over before any answer. If the first show fails, there
  // is nothing on the desktop to replace, so the waiting second one must go out with replaces
  // unset and be kept with its own texts.
  const struct {
    const char* name;
    int failing;  // of the two same-id shows sent before the server answers, the first this many
    std::vector<bool> replaces;  // of each show that succeeded
    json active;
  } cases[] = {
      {"the first fails, the second is shown anew",
       1,
       {false},
       json::parse(R"([{"id":7,"title":"second","body":"b"}])")},
      {"both fail: nothing is kept", 2, {}, json::array()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.shows.clear();
    // The fake fails this many shows: with 1 the second request still succeeds, with 2 neither
    // does. The list of recorded shows holds the successful ones, so it has one entry in the first
    // row and none in the second.
    server.failing_shows = c.failing;
    auto first = std::make_shared<answer>(), second = std::make_shared<answer>();
    toolkit::responder r1([first](result<json> r) { first->value.emplace(r); });
    toolkit::responder r2([second](result<json> r) { second->value.emplace(r); });
    service->handle("notify", {{"options", {{"title", "first"}, {"id", 7}}}}, r1);
    service->handle("notify", {{"options", {{"title", "second"}, {"body", "b"}, {"id", 7}}}}, r2);
    fake->run_pending();
    ASSERT_TRUE(first->value && second->value);
    EXPECT_FALSE(first->value->ok());
    EXPECT_EQ(second->value->ok(), c.failing < 2);
    std::vector<bool> replaces;
    for (const auto& call : server.shows) replaces.push_back(call.replaces);
    EXPECT_EQ(replaces, c.replaces);
    EXPECT_EQ(ok_value("get_active", json::object()), c.active);
    // Closes what the row left behind. The service is not rebuilt between rows, so a kept id 7
    // would otherwise make the next row's first show a replacement.
    ok_value("cancel", json::object());
  }
}

TEST_F(notification_service, a_lost_server_takes_its_notifications) {
  ok_value("notify", {{"options", {{"title", "a"}}}});
  ok_value("notify", {{"options", {{"title", "b"}}}});
  // Losing the server drops the service's records of both notifications without a close for each,
  // since what it was showing went with it.
  fake->server_lost();
  EXPECT_EQ(ok_value("get_active", json::object()), json::array());
  // The same page id is shown anew, replacing nothing.
  ok_value("notify", {{"options", {{"title", "c"}, {"id", 1}}}});
  // Page id 1 was used by the first show, but that record is gone. The third show therefore gets a
  // notifier id of its own and must not claim to replace anything.
  ASSERT_EQ(server.shows.size(), 3u);
  EXPECT_FALSE(server.shows.back().replaces);
  EXPECT_NE(server.shows.back().id, server.shows[0].id);
}

TEST_F(notification_service, permission_queries_answer_what_the_platform_says) {
  using services::notification_permission;
  // The same permission is answered in three forms: as a word, as a flag that is true only for
  // granted, and as a record with the word under display. Not decided yet counts as not granted,
  // so prompt gives false.
  const struct {
    const char* name;
    notification_permission permission;
    json request, granted, check;  // request_permission and permission_state answer the same
  } cases[] = {
      {"granted, as on the desktop",
       notification_permission::granted,
       "granted",
       true,
       {{"display", "granted"}}},
      {"turned off by the user",
       notification_permission::denied,
       "denied",
       false,
       {{"display", "denied"}}},
      {"not decided yet",
       notification_permission::prompt,
       "prompt",
       false,
       {{"display", "prompt"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The permission changes on the server while the service stays the same, so each row also
    // checks that an earlier answer is not remembered.
    server.permission = c.permission;
    EXPECT_EQ(ok_value("request_permission", json::object()), c.request);
    EXPECT_EQ(ok_value("permission_state", json::object()), c.request);
    EXPECT_EQ(ok_value("is_permission_granted", json::object()), c.granted);
    EXPECT_EQ(ok_value("check_permissions", json::object()), c.check);
    EXPECT_EQ(ok_value("get_pending", json::object()), json::array());
  }
  // Asking for permission must not raise a notification, whatever the platform answers.
  EXPECT_TRUE(server.shows.empty());
}

TEST(notifier, answers_granted_and_can_close_unless_its_platform_says_otherwise) {
  // The default every desktop backend keeps: notifications need no permission there.
  struct plain final : services::notifier {
    // Only show and close are overridden, so the two answers checked below come from the base
    // class. A backend on a platform that differs has to override them.
    void show(services::notification_id, const services::notification_sender&,
              services::notification_content, done_callback) override {}
    void close(services::notification_id, done_callback) override {}
  } backend;
  EXPECT_EQ(backend.permission(), services::notification_permission::granted);
  EXPECT_TRUE(backend.capabilities().close);
}

TEST_F(notification_service, the_notifier_is_asked_its_capabilities_once) {
  // Shows, a cancel without a list and a batch all go through one service, so a query made for
  // each operation would raise the count above 1.
  for (const char* title : {"a", "b", "c"}) ok_value("notify", {{"options", {{"title", title}}}});
  ok_value("cancel", json::object());
  ok_value("batch", {{"notifications", {{{"title", "d"}}, {{"title", "e"}}}}});
  EXPECT_EQ(server.capability_queries, 1);
}

TEST_F(notification_service, the_notifier_ids_are_the_services_own) {
  // Each row shows under the page's ids in order (cancelling where the id is negative), then
  // compares which shows went to the notifier under the same id.
  const struct {
    // Each entry of same_as names the first show that used the same notifier id. Steps 4, 4, 5, 4
    // give 0, 0, 2, 0: shows 1 and 3 update show 0, while show 2 stands alone. A cancel step
    // records no show, so 4, -4, 4 has three steps but two entries.
    const char* name;
    std::vector<std::int64_t> steps;
    std::vector<std::size_t> same_as;  // for each show, the first show that had its notifier id
  } cases[] = {
      {"fresh ids get fresh notifier ids", {1, 2, 3}, {0, 1, 2}},
      {"an update keeps its notifier id", {4, 4, 5, 4}, {0, 0, 2, 0}},
      {"an id shown again after a cancel is a new notification", {4, -4, 4}, {0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    for (const auto step : c.steps) {
      if (step < 0)
        ok_value("cancel", {{"notifications", {-step}}});
      else
        EXPECT_EQ(ok_value("notify", {{"options", {{"title", "t"}, {"id", step}}}}), step);
    }
    ASSERT_EQ(server.shows.size(), c.same_as.size());
    for (std::size_t i = 0; i < c.same_as.size(); ++i) {
      EXPECT_EQ(server.shows[i].id, server.shows[c.same_as[i]].id) << i;
      // A show replaces something exactly when it is not the first under its notifier id, that is,
      // when its entry differs from its own position.
      EXPECT_EQ(server.shows[i].replaces, c.same_as[i] != i) << i;
      // Equal ids within a group are not enough, because a notifier given one id for everything
      // would pass that check. Shows from different groups must also have different ids.
      for (std::size_t j = 0; j < i; ++j) {
        if (c.same_as[j] != c.same_as[i]) {
          EXPECT_NE(server.shows[i].id, server.shows[j].id) << i;
        }
      }
    }
  }
}

TEST_F(notification_service, a_notifier_that_cannot_close_has_its_notifications_forgotten) {
  fake_notification_server cannot_close;
  // Changed before the service is built, because the service asks for the capabilities once and
  // would not notice a later change.
  cannot_close.capabilities.close = false;
  restart(std::move(cannot_close));
  for (const char* title : {"a", "b"}) ok_value("notify", {{"options", {{"title", title}}}});
  // The cancel still succeeds and the service drops its record, although no close is sent and the
  // notification may stay on the desktop.
  EXPECT_EQ(ok_value("cancel", {{"notifications", {1}}}), nullptr);
  EXPECT_EQ(ok_value("get_active", json::object()),
            json::parse(R"([{"id":2,"title":"b","body":""}])"));
  // With "b" still kept, this raises the total to three above the limit. The oldest records must
  // be dropped here too, again without a close call.
  for (std::size_t i = 0; i < services::notification::max_kept + 2; ++i)
    ok_value("notify", {{"options", {{"title", "x"}}}});
  EXPECT_EQ(ok_value("get_active", json::object()).size(), services::notification::max_kept);
  EXPECT_TRUE(server.close_calls.empty());
}

TEST_F(notification_service, mobile_only_operations_say_so) {
  const struct {
    std::string_view operation;
    json args;
  } cases[] = {
      {"create_channel", {{"id", "news"}, {"name", "News"}, {"importance", 3}}},
      {"delete_channel", {{"id", "news"}}},
      {"list_channels", json::object()},
      {"register_action_types", {{"types", json::array()}}},
      {"register_listener", {{"event", "actionPerformed"}, {"handler", 3}}},
  };
  // The arguments are those a mobile platform would be sent, so the error is about the platform
  // and not about a malformed request.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.operation);
    EXPECT_EQ(error_text(c.operation, c.args),
              std::string(c.operation) + ": not supported on this platform");
  }
}

TEST_F(notification_service, a_missing_server_fails_the_request_and_nothing_is_kept) {
  // While this is set, the fake server fails what it is asked. Note the expected prefixes: show
  // reports its errors under "notify: ", and a batch adds the position of the failing record, here
  // 0 as the first one already fails.
  server.failure = no_server;
  const struct {
    std::string_view name, operation;
    json args;
    std::string expected;
  } cases[] = {
      {"notify",
       "notify",
       {{"options", {{"title", "t"}, {"body", "b"}}}},
       std::string("notify: ") + no_server},
      {"show", "show", {{"options", {{"title", "t"}}}}, std::string("notify: ") + no_server},
      {"batch",
       "batch",
       {{"notifications", {{{"title", "t"}}, {{"title", "u"}}}}},
       std::string("batch: notification 0: ") + no_server},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_text(c.operation, c.args), c.expected);
    // Checked after each row, as a record left by a failed show would be listed although nothing
    // is on the desktop.
    EXPECT_EQ(ok_value("get_active", json::object()), json::array());
  }
  EXPECT_TRUE(server.shows.empty());
}

TEST_F(notification_service, a_server_gone_while_closing_fails_the_close) {
  ok_value("notify", {{"options", {{"title", "t"}}}});
  // Set only after the show has succeeded, so that there is something to close. Both ways of
  // closing must then pass the server's error on under their own name.
  server.failure = no_server;
  EXPECT_EQ(error_text("cancel", {{"notifications", {1}}}), std::string("cancel: ") + no_server);
  // Without a list this closes everything still kept. That it fails in turn shows that the failed
  // cancel did not drop the notification.
  EXPECT_EQ(error_text("remove_active", json::object()),
            std::string("remove_active: ") + no_server);
}

TEST_F(notification_service, malformed_arguments_are_refused_before_the_server_is_asked) {
  const struct {
    std::string_view name, operation;
    json args;
    std::string expected;
  } cases[] = {
      {"no options", "notify", json::object(), "notify: missing options record"},
      {"options not a record", "notify", {{"options", "Hello"}}, "notify: missing options record"},
      {"arguments not a record", "show", json::array(), "notify: missing options record"},
      {"fractional id",
       "notify",
       {{"options", {{"title", "t"}, {"id", 1.5}}}},
       "notify: options.id must be an integer"},
      {"text id",
       "notify",
       {{"options", {{"title", "t"}, {"id", "1"}}}},
       "notify: options.id must be an integer"},
      {"title a record",
       "notify",
       {{"options", {{"title", {{"a", 1}}}}}},
       "notify: options.title must be text"},
      {"body a list",
       "notify",
       {{"options", {{"title", "t"}, {"body", {1, 2}}}}},
       "notify: options.body must be text"},
      {"batch without list", "batch", json::object(), "batch: missing notifications list"},
      {"batch list not a list",
       "batch",
       {{"notifications", {{"title", "t"}}}},
       "batch: missing notifications list"},
      {"cancel list of text",
       "cancel",
       {{"notifications", {"1"}}},
       "cancel: each notification must be an id or a record with an id"},
      {"cancel not a list",
       "cancel",
       {{"notifications", 1}},
       "cancel: notifications must be a list"},
      {"remove_active record without id",
       "remove_active",
       {{"notifications", {{{"tag", "x"}}}}},
       "remove_active: each notification must be an id or a record with an id"},
  };
  // The message names the field and the operation, and for a list it states what an entry may be:
  // an id or a record with one, so the text "1" is refused. All rows share one service, so a row
  // that got through would leave a trace for the two checks after the loop.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_text(c.operation, c.args), c.expected);
  }
  EXPECT_TRUE(server.shows.empty());
  EXPECT_TRUE(server.close_calls.empty());
}

TEST_F(notification_service, unknown_operations_are_left_to_the_router) {
  // Operation names are matched exactly: a capital letter or a trailing space makes another name.
  // For these, handle returns false, which leaves the request to its caller.
  for (const std::string_view operation : {"Notify", "notify ", "open_url", ""}) {
    SCOPED_TRACE(operation);
    EXPECT_FALSE(request(operation, json::object()).found);
  }
}

TEST_F(notification_service, a_request_pending_when_the_service_goes_is_rejected_not_lost) {
  auto out = std::make_shared<answer>();
  toolkit::responder reply([out](result<json> r) { out->value.emplace(std::move(r)); });
  ASSERT_TRUE(service->handle("notify", {{"options", {{"title", "t"}}}}, reply));
  // Destroying the service while the show is unanswered must answer the request with an error, or
  // the page would wait for ever. The fake notifier goes with it, so run_pending can no longer be
  // called here.
  service.reset();
  ASSERT_TRUE(out->value.has_value());
  EXPECT_FALSE(out->value->ok());
}

}  // namespace
}  // namespace mirel
