// The owning handles over real GLib objects: every reference, source and handler taken is given
// back exactly once (the sanitizer build's LeakSanitizer sees anything kept, AddressSanitizer
// anything given back twice).
#include "platform/glib/handle.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace mirel::linux_sys {

using glib::adopt_ref;
using glib::answer_once;
using glib::gchar_ptr;
using glib::gerror_out;
using glib::gobject_ptr;
using glib::gstrv_ptr;
using glib::handle;
using glib::share_ref;
using glib::signal_connections;
using glib::source_id;
namespace {

// Counts its object's finalization, through a weak reference.
class finalize_watch {
 public:
  // A weak reference leaves the count alone, so refs() still sees only the real holders. GLib
  // keeps this pointer as callback data, which is why the watch can't be copied.
  explicit finalize_watch(gpointer object) : m_object(G_OBJECT(object)) {
    g_object_weak_ref(m_object, &on_finalized, this);
  }
  ~finalize_watch() {
    // Once the object is finalized m_object dangles and GLib has already dropped the weak
    // reference, so it may be withdrawn only while the object lives.
    if (!m_finalized) g_object_weak_unref(m_object, &on_finalized, this);
  }
  finalize_watch(const finalize_watch&) = delete;
  finalize_watch& operator=(const finalize_watch&) = delete;

  bool finalized() const { return m_finalized; }

 private:
  // GLib calls this while the object is being disposed of, so the object argument is left
  // untouched.
  static void on_finalized(gpointer self, GObject*) {
    static_cast<finalize_watch*>(self)->m_finalized = true;
  }
  GObject* m_object;
  bool m_finalized = false;
};

guint refs(gpointer object) { return G_OBJECT(object)->ref_count; }

TEST(handle, releases_what_it_holds_once_and_nothing_it_gave_up) {
  GObject* object = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
  finalize_watch watch(object);
  {
    // The handle takes over the reference g_object_new returned and adds none, so the count is
    // still 1 after the move into second.
    handle<GObject, g_object_unref> first(object);
    handle<GObject, g_object_unref> second(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_EQ(second.get(), object);
    EXPECT_EQ(refs(object), 1u);
  }
  EXPECT_TRUE(watch.finalized());

  GObject* kept = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
  finalize_watch kept_watch(kept);
  {
    handle<GObject, g_object_unref> owner(kept);
    // release() empties the handle, which leaves this test owing the unref made by hand below.
    EXPECT_EQ(owner.release(), kept);
  }
  EXPECT_FALSE(kept_watch.finalized());
  g_object_unref(kept);
  EXPECT_TRUE(kept_watch.finalized());
}

TEST(handle, reset_and_move_assignment_release_the_old_value) {
  GObject* a = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
  GObject* b = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
  finalize_watch watch_a(a), watch_b(b);
  handle<GObject, g_object_unref> owner(a);
  // Takes over b's only reference and unrefs a, whose count falls from 1 to 0.
  owner.reset(b);
  EXPECT_TRUE(watch_a.finalized());
  EXPECT_FALSE(watch_b.finalized());
  // Moving in an empty handle unrefs b and puts nothing in its place.
  owner = handle<GObject, g_object_unref>();
  EXPECT_TRUE(watch_b.finalized());
}

TEST(handle, an_out_parameter_filled_twice_keeps_nothing) {
  // Under LeakSanitizer, the first value left behind would be a leak.
  gchar_ptr text;
  gsize length = 0;
  // The file exists for any running process on Linux, so the test needs no fixture. On the second
  // call out() has to free the first text before GLib overwrites the pointer.
  ASSERT_TRUE(g_file_get_contents("/proc/self/cmdline", text.out(), &length, nullptr));
  ASSERT_TRUE(g_file_get_contents("/proc/self/cmdline", text.out(), &length, nullptr));
  EXPECT_NE(text.get(), nullptr);

  gstrv_ptr parts(g_strsplit("a;b;c", ";", -1));
  EXPECT_EQ(g_strv_length(parts.get()), 3u);

  gerror_out e;
  // text still holds the second read here. out() frees it and the failed call stores no new one,
  // so the handle ends up empty.
  EXPECT_FALSE(g_file_get_contents("/nonexistent/mirel", text.out(), &length, &e));
  EXPECT_TRUE(e);
  EXPECT_TRUE(g_error_matches(e.get(), G_FILE_ERROR, G_FILE_ERROR_NOENT));
  EXPECT_NE(std::string(e.message()), "");
  EXPECT_FALSE(text);
}

TEST(gobject_ptr, each_holder_takes_one_reference_and_gives_back_one) {
  GObject* object = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
  finalize_watch watch(object);
  {
    auto owner = adopt_ref(object);  // the reference g_object_new returned
    EXPECT_EQ(refs(object), 1u);
    {
      // Copies add a reference and moves carry one along: owner makes 1, copy 2, moved still 2,
      // and assigned 3.
      auto copy = owner;
      EXPECT_EQ(refs(object), 2u);
      auto moved = std::move(copy);
      EXPECT_EQ(refs(object), 2u);
      EXPECT_FALSE(copy);
      gobject_ptr<GObject> assigned;
      assigned = moved;
      EXPECT_EQ(refs(object), 3u);
      const auto& alias = assigned;
      assigned = alias;  // self-assignment keeps the count
      EXPECT_EQ(refs(object), 3u);
      EXPECT_TRUE(assigned == owner);
    }
    // copy was emptied by the move, so only moved and assigned gave one back: 3 - 2 = 1.
    EXPECT_EQ(refs(object), 1u);
    auto shared = share_ref(owner.get());  // borrowed: a reference of its own
    EXPECT_EQ(refs(object), 2u);
  }
  EXPECT_TRUE(watch.finalized());
}

TEST(gobject_ptr, a_floating_reference_is_sunk_not_doubled) {
  struct row {
    const char* name;
    bool share;  // share_ref rather than adopt_ref
  };
  // A new floating object already counts 1. Sinking it clears the flag and keeps that 1, whereas a
  // plain g_object_ref would make 2 and the object would outlive its owner.
  for (const row& r : {row{"adopted", false}, row{"shared", true}}) {
    SCOPED_TRACE(r.name);
    // A GInitiallyUnowned starts floating, as widgets and web views do.
    gpointer object = g_object_new(G_TYPE_INITIALLY_UNOWNED, nullptr);
    ASSERT_TRUE(g_object_is_floating(object));
    finalize_watch watch(object);
    {
      auto owner =
          r.share ? share_ref(G_INITIALLY_UNOWNED(object)) : adopt_ref(G_INITIALLY_UNOWNED(object));
      EXPECT_FALSE(g_object_is_floating(object));
      EXPECT_EQ(refs(object), 1u);
    }
    EXPECT_TRUE(watch.finalized());
  }
}

TEST(gobject_ptr, sharing_a_held_object_adds_a_reference_beside_the_holder) {
  // As GTK holds a toplevel window: the object is not floating and its reference is not ours.
  GObject* object = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
  finalize_watch watch(object);
  {
    // With no floating reference to sink, share_ref adds one: 1 becomes 2, then 1 again when ours
    // goes, which is why the object survives the block.
    auto ours = share_ref(object);
    EXPECT_EQ(refs(object), 2u);
  }
  EXPECT_FALSE(watch.finalized());
  g_object_unref(object);
  EXPECT_TRUE(watch.finalized());
}

// Runs the default main context until it has nothing ready.
void drain() {
  // FALSE means don't block, so the loop ends at the first pass that dispatches nothing. An idle
  // source that returns G_SOURCE_CONTINUE is always ready, and one left attached would keep this
  // running forever.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

TEST(source_id, dropping_it_removes_the_source_and_releasing_it_does_not) {
  int runs = 0;
  const auto count = [](gpointer n) -> gboolean {
    ++*static_cast<int*>(n);
    return G_SOURCE_CONTINUE;
  };
  guint removed_id = 0;
  {
    source_id source(g_idle_add(count, &runs));
    // Kept as a plain number, since the lookup below happens after the handle is gone.
    removed_id = source.get();
  }
  EXPECT_EQ(g_main_context_find_source_by_id(nullptr, removed_id), nullptr);
  drain();
  EXPECT_EQ(runs, 0);

  // A source that ends itself: its callback releases the id first, so nothing removes it twice.
  struct self_ending {
    source_id id;
    int runs = 0;
  } state;
  // g_idle_add only attaches the source. The callback first runs inside drain(), by when state.id
  // holds the id it is to release.
  state.id = source_id(g_idle_add(
      [](gpointer p) -> gboolean {
        auto* s = static_cast<self_ending*>(p);
        ++s->runs;
        s->id.release();
        // Makes GLib destroy the source itself, so the count of runs stops at 1.
        return G_SOURCE_REMOVE;
      },
      &state));
  drain();
  EXPECT_EQ(state.runs, 1);
  EXPECT_FALSE(state.id);
}

// Counts GLib warnings and criticals while it lives (a disconnection of a handler that is not
// there any more would log one).
class log_counter {
 public:
  log_counter() {
    // GLib sets log handlers per domain, and removing one takes both the domain and the id, so the
    // two are stored as a pair.
    for (const char* domain : {"GLib-GObject", "GLib"})
      m_handlers.emplace_back(
          domain,
          g_log_set_handler(
              domain, static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL),
              [](const gchar*, GLogLevelFlags, const gchar*, gpointer n) {
                ++*static_cast<int*>(n);
              },
              &count));
  }
  ~log_counter() {
    for (const auto& [domain, id] : m_handlers) g_log_remove_handler(domain, id);
  }
  // The handlers write through the address of count, so the counter has to stay where it was
  // built.
  log_counter(const log_counter&) = delete;
  log_counter& operator=(const log_counter&) = delete;

  int count = 0;

 private:
  std::vector<std::pair<const char*, guint>> m_handlers;
};

void count_call(GCancellable*, gpointer n) { ++*static_cast<int*>(n); }

TEST(signal_connections, disconnects_its_own_handlers_by_data_and_no_one_elses) {
  log_counter logs;
  auto cancellable = adopt_ref(g_cancellable_new());
  int ours = 0, theirs = 0;
  // Connected outside the wrapper and with other data, so that disconnecting by &ours has a
  // handler it must leave alone.
  g_signal_connect(cancellable.get(), "cancelled", G_CALLBACK(&count_call), &theirs);
  {
    // Takes one reference of its own for the object, not one per handler: the count is 2 after
    // both connects.
    signal_connections connections(cancellable.get(), &ours);
    connections.connect("cancelled", &count_call);
    connections.connect("cancelled", &count_call);
    EXPECT_EQ(refs(cancellable.get()), 2u) << "the connections hold the object";
  }
  EXPECT_EQ(refs(cancellable.get()), 1u);
  // Emits the signal once the connections are gone: both of our handlers would have raised ours to
  // 2, while the foreign one still runs.
  g_cancellable_cancel(cancellable.get());
  EXPECT_EQ(ours, 0);
  EXPECT_EQ(theirs, 1);
  EXPECT_EQ(logs.count, 0);
  // theirs goes out of scope before cancellable does, so its handler is taken off while the
  // pointer is still good.
  g_signal_handlers_disconnect_by_data(cancellable.get(), &theirs);
}

TEST(signal_connections, outlive_handlers_the_object_dropped_itself_and_its_last_other_holder) {
  log_counter logs;
  int calls = 0;
  GCancellable* cancellable = g_cancellable_new();
  finalize_watch watch(cancellable);
  // Adds a second reference, so the unref below brings the count from 2 to 1 and the object lives
  // on.
  signal_connections connections(cancellable, &calls);
  connections.connect("cancelled", &count_call);
  // A destroyed widget drops every handler it had; the owner must not warn about them later.
  g_signal_handlers_destroy(cancellable);
  g_object_unref(cancellable);
  EXPECT_FALSE(watch.finalized()) << "the connections still hold it";
  signal_connections moved = std::move(connections);
  // The move carried the reference along. disconnect() finds no handler left to remove, and must
  // give that reference back at once, not at the end of the scope.
  moved.disconnect();
  EXPECT_TRUE(watch.finalized());
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(logs.count, 0);
}

// A stand-in request over a real object: it records how it was answered in the object's data.
int answers_of(GObject* o) { return GPOINTER_TO_INT(g_object_get_data(o, "answers")); }
int refusals_of(GObject* o) { return GPOINTER_TO_INT(g_object_get_data(o, "refusals")); }
void record_answer(GObject* o) {
  g_object_set_data(o, "answers", GINT_TO_POINTER(answers_of(o) + 1));
}
// This one runs when an unanswered request is destroyed, where an exception must not escape.
void record_refusal(GObject* o) noexcept {
  g_object_set_data(o, "refusals", GINT_TO_POINTER(refusals_of(o) + 1));
}
using test_request = answer_once<GObject, g_object_unref, record_refusal>;

TEST(answer_once, a_request_dropped_unanswered_is_refused_exactly_once) {
  GObject* request = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
  // A second reference keeps the object readable after the request has given back its own: 2 falls
  // to 1.
  auto observer = share_ref(request);
  {
    test_request owned(request);
    test_request moved(std::move(owned));  // the moved-from one has nothing to refuse
    EXPECT_FALSE(moved.answered());
  }
  EXPECT_EQ(refusals_of(request), 1);
  EXPECT_EQ(answers_of(request), 0);
  EXPECT_EQ(refs(request), 1u) << "the request's own reference was given back";
}

TEST(answer_once, a_second_answer_sends_nothing_and_gives_back_nothing) {
  GObject* request = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
  auto observer = share_ref(request);
  {
    test_request owned(request);
    // Runs the callback and gives back the request's reference straight away, so the count is 1
    // while owned is still in scope.
    EXPECT_TRUE(owned.answer(&record_answer));
    EXPECT_TRUE(owned.answered());
    EXPECT_EQ(refs(request), 1u);
    EXPECT_FALSE(owned.answer(&record_answer));
    // If this callback were run it would leave a refusal behind, so the final count of 0 also
    // shows that a late answer is never called.
    EXPECT_FALSE(owned.answer([](GObject* o) { record_refusal(o); }));
  }
  EXPECT_EQ(answers_of(request), 1);
  EXPECT_EQ(refusals_of(request), 0) << "an answered request is not refused when dropped";
  EXPECT_EQ(refs(request), 1u);
}

}  // namespace
}  // namespace mirel::linux_sys
