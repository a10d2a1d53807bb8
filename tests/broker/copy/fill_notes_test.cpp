// Follower fill notes: the line of each follower (ticks to the even neighbour, "1 tick",
// partial and missing fills), when a note is written (10 s after the leader's fill at the
// latest, at once when every copy settled) or dropped (the leader's order ended unfilled,
// 8 hours without a fill), and that the tick task writes it once.
#include <gtest/gtest.h>

#include "broker/copy/copy_fixture.hpp"
#include "broker/copy/mirror/fill_notes.hpp"

namespace corvane::broker::copy {
namespace {

using testing::dec;

// Drives fill notes in two ways: check_fill_note and fill_note_line are called directly on a
// hand-made PendingFillNote, and a CopyMirror holds pending notes and publishes finished ones to
// its book's subscribers. A check finds the leader's order and the copies by id through the
// router, so a test stores or replaces orders in the fake connection first and has the note
// checked afterwards. Time comes from the fixture's clock, which the tests advance by hand.
// Subscriptions are taken before anything can be published.
core::Price px(std::string_view text) { return core::Price(dec(text)); }

class FillNotesTest : public testing::CopyFixture {
 protected:
  // An order with a fill is stored twice: put stores the plain order, then the version with price
  // and quantity replaces it. Calling this again with a known id moves that order to its next
  // state. The fill is always the whole requested quantity, so a part fill has to be set by hand.
  core::Order order(std::string id, std::string account, core::OrderStatus status,
                    std::optional<std::string_view> fill = std::nullopt) {
    auto o = put(std::move(id), std::move(account), core::OrderRole::entry, status);
    if (fill) {
      o.avg_fill_price = px(*fill);
      o.filled_qty = o.request.qty;
    }
    paper->put_order(o);
    return o;
  }
  PendingFillNote note(std::vector<std::pair<std::string, core::OrderId>> followers, bool contract = true) {
    PendingFillNote n;
    if (contract) n.contract = nq();
    n.group_id = "cg1";
    n.leader_id = core::AccountId("P1");
    n.leader_name = "Paper";
    n.leader_order_id = core::OrderId("L-1");
    n.order_words = "Buy 2 NQZ6 limit 20,600.00";
    n.followers = std::move(followers);
    n.created_at = clock->now();
    return n;
  }
  // The note goes in by reference because a check writes to it: leader_filled_at is kept there
  // between calls. An id limits the check to a note that contains that order; without one the note
  // is checked in any case.
  FillNoteCheck check(PendingFillNote& n, std::optional<core::OrderId> id = std::nullopt) {
    return check_fill_note(n, id, *router, clock->now(), clock->utc_now());
  }
};

// The leader's price is 20,600.00 throughout and a tick is 0.25. A distance of 0.125 is half a
// tick and goes to 0, 0.375 is 1.5 ticks and goes to 2. The shown cents round to even as well:
// 20,600.125 reads 20,600.12 and 20,600.375 reads 20,600.38.
TEST_F(FillNotesTest, FollowerLines) {
  order("L-1", "P1", core::OrderStatus::filled, "20600");
  struct Case {
    const char* what;
    core::OrderStatus status;
    std::optional<std::string_view> fill;
    bool contract;
    // None means that the follower gets no line, as when it filled exactly at the leader's price.
    std::optional<std::string> line;
  } cases[] = {
      {"a tick above", core::OrderStatus::filled, "20600.25", true, "Paper 2 filled at 20,600.25, 1 tick above"},
      {"two ticks below", core::OrderStatus::filled, "20599.50", true, "Paper 2 filled at 20,599.50, 2 ticks below"},
      {"half a tick goes to 0", core::OrderStatus::filled, "20600.125", true, "Paper 2 filled at 20,600.12, 0 ticks above"},
      {"1.5 ticks go to 2", core::OrderStatus::filled, "20600.375", true, "Paper 2 filled at 20,600.38, 2 ticks above"},
      {"no contract facts", core::OrderStatus::filled, "20599.75", false, "Paper 2 filled at 20599.75, below"},
      {"at the leader's price", core::OrderStatus::filled, "20600", true, std::nullopt},
      {"still working", core::OrderStatus::working, std::nullopt, true, "Paper 2 not filled yet"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto o = order("F-1", "P2", c.status, c.fill);
    const auto n = note({{"Paper 2", o.id}}, c.contract);
    EXPECT_EQ(fill_note_line(n, "Paper 2", o, dec("20600")), c.line);
  }
  // A cancelled copy: what it filled, or why it did not.
  auto o = order("F-2", "P2", core::OrderStatus::cancelled);
  o.request.qty = core::Qty(dec("3"));
  o.filled_qty = core::Qty(dec("1"));
  const auto n = note({});
  EXPECT_EQ(fill_note_line(n, "Paper 3", o, dec("20600")), "Paper 3 filled 1 of 3");
  // With nothing filled, the reason is worded instead of a quantity. Its closing dots are cut,
  // both of them here, because the note's detail puts its own full stop after each line.
  o.filled_qty = core::Qty();
  o.reason = "Market closed..";
  EXPECT_EQ(fill_note_line(n, "Paper 3", o, dec("20600")), "Paper 3 did not fill: Market closed");
  o.reason.reset();
  EXPECT_EQ(fill_note_line(n, "Paper 3", o, dec("20600")), "Paper 3 did not fill");
  EXPECT_EQ(fill_note_line(n, "Paper 3", std::nullopt, dec("20600")), std::nullopt);
}

// F-2 never fills, so the time limit alone finishes this note. At 9.999 s it is kept, and 1 ms
// later, at exactly 10 s, it is written: reaching the limit is enough.
TEST_F(FillNotesTest, ANoteWaitsUpToTenSecondsAfterTheLeadersFill) {
  order("L-1", "P1", core::OrderStatus::filled, "20600");
  order("F-1", "P2", core::OrderStatus::filled, "20600.25");
  order("F-2", "P3", core::OrderStatus::working);
  auto n = note({{"Paper 2", core::OrderId("F-1")}, {"Paper 3", core::OrderId("F-2")}});
  auto first = check(n);
  EXPECT_TRUE(first.keep);
  clock->advance(std::chrono::seconds(9) + std::chrono::milliseconds(999));
  EXPECT_TRUE(check(n).keep);
  clock->advance(std::chrono::milliseconds(1));
  auto written = check(n);
  EXPECT_FALSE(written.keep);
  ASSERT_TRUE(written.note);
  EXPECT_EQ(written.note->title, "Buy 2 NQZ6 limit 20,600.00: Paper filled at 20,600.00");
  EXPECT_EQ(written.note->detail, "Paper 2 filled at 20,600.25, 1 tick above. Paper 3 not filled yet.");
  EXPECT_EQ(written.note->tone, "info");
  EXPECT_EQ(written.note->group_id, "cg1");
}

// No case yields a note; keep tells one that still waits from one that is dropped. The limit is 8
// * 3600 = 28,800 s: at 28,740 s the note stays, at 28,800 s it goes.
TEST_F(FillNotesTest, NotesThatEndWithoutWords) {
  struct Case {
    const char* what;
    std::optional<core::OrderStatus> leader;  // none: never found
    std::chrono::seconds age;
    bool keep;
  } cases[] = {
      {"every copy at the leader's price", core::OrderStatus::filled, std::chrono::seconds(0), false},
      {"the leader's order was cancelled", core::OrderStatus::cancelled, std::chrono::seconds(0), false},
      {"the leader still works at 7 h 59", core::OrderStatus::working, std::chrono::seconds(8 * 3600 - 60), true},
      {"the leader still works at 8 h", core::OrderStatus::working, std::chrono::seconds(8 * 3600), false},
      {"the leader never found at 7 h 59", std::nullopt, std::chrono::seconds(8 * 3600 - 60), true},
      {"the leader never found at 8 h", std::nullopt, std::chrono::seconds(8 * 3600), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Without a new connection and router for each case, L-1 from an earlier case would still be
    // found where the leader should be missing.
    paper = std::make_shared<broker::testing::FakeConnection>("paper");
    router = BrokerRouter::create(io.get_executor());
    ASSERT_TRUE(router->add(paper));
    if (c.leader) order("L-1", "P1", *c.leader, *c.leader == core::OrderStatus::filled ? std::optional<std::string_view>("20600") : std::nullopt);
    // This copy matches the leader's price, so a filled leader leaves no line to write and the
    // note is dropped. While the leader works or is missing, the filled copy does not end the
    // wait.
    order("F-1", "P2", core::OrderStatus::filled, "20600");
    auto n = note({{"Paper 2", core::OrderId("F-1")}});
    n.created_at = clock->now() - c.age;
    const auto got = check(n);
    EXPECT_EQ(got.keep, c.keep);
    EXPECT_FALSE(got.note);
  }
}

TEST_F(FillNotesTest, AnUnrelatedOrderLeavesTheNoteAlone) {
  order("L-1", "P1", core::OrderStatus::filled, "20600");
  order("F-1", "P2", core::OrderStatus::working);
  auto n = note({{"Paper 2", core::OrderId("F-1")}});
  EXPECT_TRUE(check(n, core::OrderId("X-9")).keep);
  EXPECT_FALSE(n.leader_filled_at);  // not even the leader was looked up
  EXPECT_TRUE(check(n, core::OrderId("F-1")).keep);
  EXPECT_TRUE(n.leader_filled_at);
}

// With several notes pending, an order's update checks only the notes of that order (its
// leader's order or any of its copies, first or last); the others stay pending as they
// were, even once they could be written.
TEST_F(FillNotesTest, AnOrderUpdateWritesOnlyTheNotesOfThatOrder) {
  struct Case {
    const char* what;
    std::string updated;
    std::vector<std::string> written;  // the notes' order words
  } cases[] = {
      {"the leader's order of the second note", "L-2", {"Buy L-2"}},
      {"the first copy of the first note", "F-1a", {"Buy L-1"}},
      {"the last copy of the third note", "F-3c", {"Buy L-3"}},
      {"an order of no note", "X-9", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    paper = std::make_shared<broker::testing::FakeConnection>("paper");
    router = BrokerRouter::create(io.get_executor());
    ASSERT_TRUE(router->add(paper));
    // This mirror's tasks are not started, so the on_order_event call below is what has the notes
    // checked.
    CopyMirror mirror(std::make_shared<CopyBook>(), router, clock);
    auto notes = mirror.book().subscribe_notes();
    for (const auto* n : {"1", "2", "3"}) {
      const std::string leader = std::string("L-") + n;
      // The copies are filled from the start, so it is the working leader that holds each note
      // back.
      order(leader, "P1", core::OrderStatus::working);
      std::vector<std::pair<std::string, core::OrderId>> followers;
      for (const auto* f : {"a", "b", "c"}) {
        const std::string id = std::string("F-") + n + f;
        order(id, "P2", core::OrderStatus::filled, "20600.25");
        followers.emplace_back(std::string("Paper ") + f, core::OrderId(id));
      }
      auto pending = note(std::move(followers));
      pending.leader_order_id = core::OrderId(leader);
      pending.order_words = "Buy " + leader;
      mirror.add_fill_note(std::move(pending));
    }
    ASSERT_EQ(mirror.pending_fill_notes_count(), 3u);
    // Every leader fills; only the update below says so to the notes.
    for (const auto* n : {"L-1", "L-2", "L-3"}) order(n, "P1", core::OrderStatus::filled, "20600");
    // The connection has no order X-9, so that event carries just the id; the other events carry
    // the stored order.
    core::Order updated;
    updated.id = core::OrderId(c.updated);
    if (auto known = paper->order(updated.id)) updated = *known;
    mirror.on_order_event(updated);
    std::vector<std::string> written;
    // "Buy L-2: Paper filled at 20,600.00" is cut at its first colon, which leaves "Buy L-2" to
    // compare.
    while (auto got = notes.try_recv())
      if (auto* n = std::get_if<NotePtr>(&*got)) written.push_back((*n)->title.substr(0, (*n)->title.find(':')));
    EXPECT_EQ(written, c.written);
    EXPECT_EQ(mirror.pending_fill_notes_count(), 3u - c.written.size());
  }
}

TEST_F(FillNotesTest, TheTickTaskWritesTheNoteOnce) {
  order("L-1", "P1", core::OrderStatus::filled, "20600");
  order("F-1", "P2", core::OrderStatus::working);
  auto& mirror = *copy_mirror;
  auto notes = mirror.book().subscribe_notes();
  auto tasks = mirror.start_tasks(io.get_executor(), copy_mirror);
  mirror.add_fill_note(note({{"Paper 2", core::OrderId("F-1")}}));
  EXPECT_EQ(mirror.pending_fill_notes_count(), 1u);
  // Stored without an emit, so the tick task has to find this fill by itself.
  auto f = order("F-1", "P2", core::OrderStatus::filled, "20600.50");
  io.restart();
  // Each round advances 100 ms and runs what is ready. The loop ends once the note is gone; the
  // bound of 1000 rounds, 100 s of clock time, keeps a failing test from hanging.
  for (int i = 0; i < 1000 && mirror.pending_fill_notes_count() > 0; ++i) {
    clock->advance(std::chrono::milliseconds(100));
    io.poll();
  }
  EXPECT_EQ(mirror.pending_fill_notes_count(), 0u);
  std::vector<std::string> details;
  while (auto got = notes.try_recv())
    if (auto* n = std::get_if<NotePtr>(&*got)) details.push_back((*n)->detail);
  EXPECT_EQ(details, std::vector<std::string>{"Paper 2 filled at 20,600.50, 2 ticks above."});
  mirror.on_order_event(f);  // a later update finds no note to finish again
  EXPECT_FALSE(notes.try_recv().has_value());
  // The restart and poll after the aborts let the tasks wind up while the mirror and the io
  // context still exist.
  for (auto& t : tasks) t.abort();
  io.restart();
  io.poll();
}

}  // namespace
}  // namespace corvane::broker::copy
