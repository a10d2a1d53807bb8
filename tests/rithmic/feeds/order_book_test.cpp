// The book by order: snapshot merge, updates by entry type, sequence checks, event times,
// the bounded wait for the snapshot and the snapshot attempts.
#include <limits>

#include <gtest/gtest.h>

#include "rithmic/feeds/order_book.hpp"
#include "rithmic/proto/ticker.pb.h"

namespace corvane::rithmic {
namespace {
namespace rp = rprotocol;
using K = DepthEvent::Kind;

// Feeds hand-built depth messages to a BookState and compares its answers, mostly as short texts.
// update() builds an incremental message from Entry rows, level() builds one price level of a
// snapshot, and show() turns the resulting events into text. A book accepts a snapshot only after
// await_snapshot(), so the LiveBook fixture makes both calls before each test, while the plain
// BookState tests take these steps themselves to reach the waiting, failed and off states. The
// remaining tests call the message checks and the event-time function directly, without a book.
struct Entry {
  rp::DepthByOrder::UpdateType type;
  int side;  // 1 buy, 2 sell; 0 leaves the array short (only for the last entries)
  std::optional<double> price;  // none leaves the array short too
  std::int32_t size;
  std::string id;
};

// The entries become parallel arrays matched by index. Leaving out a side or price adds no
// placeholder, so a later entry that has one would slide into the gap; that is why only the last
// entries may lack them. No seq leaves the sequence number unset, and an ssboe of 0 leaves the
// time unset.
std::shared_ptr<const rp::DepthByOrder> update(std::optional<std::uint64_t> seq, std::vector<Entry> entries,
                                               std::int32_t ssboe = 1'700'000'000) {
  auto d = std::make_shared<rp::DepthByOrder>();
  d->set_symbol("NQZ5");
  d->set_exchange("CME");
  if (seq) d->set_sequence_number(*seq);
  if (ssboe) d->set_ssboe(ssboe);
  for (const auto& e : entries) {
    d->add_update_type(e.type);
    if (e.side != 0) d->add_transaction_type(static_cast<rp::DepthByOrder::TransactionType>(e.side));
    if (e.price) d->add_depth_price(*e.price);
    d->add_depth_size(e.size);
    d->add_exchange_order_id(e.id);
  }
  return d;
}

// One message stands for one price on one side (1 buy, 2 sell), with its orders in parallel
// arrays. They all get the same priority, which does no harm because each order here is keyed by
// its exchange id.
rp::ResponseDepthByOrderSnapshot level(std::uint64_t seq, int side, double price,
                                       std::vector<std::pair<std::string, std::int32_t>> orders) {
  rp::ResponseDepthByOrderSnapshot m;
  m.set_sequence_number(seq);
  m.set_depth_side(static_cast<rp::ResponseDepthByOrderSnapshot::TransactionType>(side));
  m.set_depth_price(price);
  for (const auto& [id, size] : orders) {
    m.add_exchange_order_id(id);
    m.add_depth_size(size);
    m.add_depth_order_priority(7);
  }
  return m;
}

// A removal is printed as Delete with key and side only, so its size and price go unchecked. Each
// event adds a trailing space and the last one is cut off; no events give an empty string.
std::string show(const DepthEvents& events) {
  std::string out;
  for (const auto& e : events) {
    const char* side = e.side == BookSide::bid ? "b" : "a";
    switch (e.kind) {
      case K::clear: out += "Clear "; break;
      case K::snapshot_end: out += "End "; break;
      case K::add: out += fmt::format("Add:{}:{}:{}@{} ", e.order_key, side, e.size, e.price); break;
      case K::change: out += fmt::format("Change:{}:{}:{}@{} ", e.order_key, side, e.size, e.price); break;
      case K::remove: out += fmt::format("Delete:{}:{} ", e.order_key, side); break;
    }
  }
  if (!out.empty()) out.pop_back();
  return out;
}

// 42 ns is far from the update times of about 1.7e18 ns, so an event stamped with the caller's
// time can't be confused with one stamped from a message.
const core::Timestamp kNow{42};

// A live book holding bid o1 (2 @ 100) and ask o2 (3 @ 100.25), snapshot sequence 10.
class LiveBook : public ::testing::Test {
 protected:
  // The levels carry sequences 10 and 9 and the book takes the higher, so the next update in order
  // is 11. The tick is 25 at scale 2, which is 0.25.
  void SetUp() override {
    (void)book.await_snapshot(kNow);
    const auto bid = level(10, 1, 100.0, {{"o1", 2}});
    const auto ask = level(9, 2, 100.25, {{"o2", 3}});
    ASSERT_TRUE(book.apply_snapshot({&bid, &ask}, core::ExactDecimal::from_scaled(25, 2)));
  }
  // Any answer other than events, a gap included, also comes back as an empty string. Tests that
  // need to tell them apart call on_update() themselves or check the book's state as well.
  std::string apply(std::shared_ptr<const rp::DepthByOrder> u) {
    auto r = book.on_update(std::move(u));
    if (auto* e = std::get_if<DepthEvents>(&r)) return show(*e);
    return "";
  }
  BookState book;
};

TEST_F(LiveBook, EntriesByType) {
  using T = rp::DepthByOrder;
  // Each row is one message with the text expected from the o1/o2 book. A change to size 0 is a
  // delete, and a new order on the other side of a held key first deletes the old one. For the
  // tick, 99.80000001 / 0.25 is about 399.2, which rounds to 399 and gives 99.75.
  const std::pair<std::vector<Entry>, const char*> cases[] = {
      {{{T::NEW, 1, 99.75, 4, "o3"}}, "Add:o3:b:4@99.75"},
      // A change of an unknown order with price and side enters the book as a change.
      {{{T::CHANGE, 2, 100.5, 1, "o9"}}, "Change:o9:a:1@100.5"},
      // An unknown change without a side, and a delete of an unknown key: nothing.
      {{{T::DELETE, 1, 100.0, 0, "o7"}, {T::CHANGE, 0, 100.5, 1, "o8"}}, ""},
      // A change of a held order keeps its side and price when the entry lacks them.
      {{{T::CHANGE, 0, std::nullopt, 5, "o1"}}, "Change:o1:b:5@100"},
      {{{T::CHANGE, 1, 100.0, 0, "o1"}}, "Delete:o1:b"},
      // A new order on the other side of a held key.
      {{{T::NEW, 2, 100.25, 6, "o2"}, {T::NEW, 1, 99.0, 1, "o2"}}, "Add:o2:a:6@100.25 Delete:o2:a Add:o2:b:1@99"},
      // A delete names the held side, not its own.
      {{{T::DELETE, 2, 0.0, 0, "o1"}}, "Delete:o1:b"},
      // Entries without a key are skipped.
      {{{T::NEW, 1, 1.0, 1, ""}}, ""},
      // Prices snap to the tick.
      {{{T::NEW, 1, 99.80000001, 1, "o4"}}, "Add:o4:b:1@99.75"},
  };
  for (const auto& [entries, want] : cases) {
    // Waiting for a snapshot again takes the live book back to its starting orders and to sequence
    // 10. Without it the second row's update 11 would count as already seen.
    SetUp();
    EXPECT_EQ(apply(update(11, entries)), want) << want;
  }
}

TEST_F(LiveBook, AnEntryWithoutAnIdIsKeyedByItsPriority) {
  using T = rp::DepthByOrder;
  auto d = std::const_pointer_cast<rp::DepthByOrder>(update(11, {{T::NEW, 1, 99.0, 1, ""}}));
  // The largest unsigned 64-bit value: a priority passed through a signed or floating type would
  // not print these digits. The cast from const is allowed because update() creates the message as
  // a non-const object.
  d->add_depth_order_priority(18'446'744'073'709'551'615u);
  EXPECT_EQ(apply(d), "Add:#18446744073709551615:b:1@99");
  auto gone = std::const_pointer_cast<rp::DepthByOrder>(update(12, {{T::DELETE, 1, 99.0, 0, ""}}));
  // The delete has no id either, so only the same priority leads it to the order added above.
  gone->add_depth_order_priority(18'446'744'073'709'551'615u);
  EXPECT_EQ(apply(gone), "Delete:#18446744073709551615:b");
}

TEST_F(LiveBook, SequenceNumbersSkipWhatTheSnapshotHoldsAndTellAGap) {
  using T = rp::DepthByOrder;
  // Number 10 is already covered by the snapshot, so its order is left out and the last sequence
  // stays 10.
  EXPECT_EQ(apply(update(10, {{T::NEW, 1, 99.0, 1, "a"}})), "");
  EXPECT_EQ(book.live_book()->last_sequence(), 10u);
  EXPECT_EQ(apply(update(11, {{T::NEW, 1, 99.0, 1, "b"}})), "Add:b:b:1@99");
  // Without a number: applied, the last sequence stays.
  EXPECT_EQ(apply(update(std::nullopt, {{T::NEW, 1, 99.0, 1, "d"}})), "Add:d:b:1@99");
  EXPECT_EQ(book.live_book()->last_sequence(), 11u);
  // A number skipped: the update is not applied, the book answers the gap.
  auto jumped = book.on_update(update(13, {{T::NEW, 1, 99.0, 1, "c"}}));
  ASSERT_TRUE(std::holds_alternative<DepthGap>(jumped));
  // The gap holds the last number applied and the one that arrived. The update without a number
  // did not count as 12, so 12 is still the one missing.
  EXPECT_EQ(std::get<DepthGap>(jumped), (DepthGap{11, 13}));
  EXPECT_EQ(std::get<DepthGap>(jumped).text(), "the depth update after 11 never came (next 13)");
  EXPECT_FALSE(book.live_book()->orders().contains("c"));
}

TEST(DepthChecks, UntrueValuesAreNamed) {
  using T = rp::DepthByOrder;
  struct Case {
    std::shared_ptr<rp::DepthByOrder> message;
    std::optional<PeerFault> want;
  };
  // Builds a fresh valid message for each case and lets the case alter one thing, so an expected
  // fault can only come from that change.
  const auto with = [](auto change) {
    auto d = std::const_pointer_cast<rp::DepthByOrder>(update(1, {{T::NEW, 1, 99.0, 4, "o"}}));
    change(*d);
    return d;
  };
  const Case cases[] = {
      {with([](auto&) {}), std::nullopt},
      {with([](auto& d) { d.set_depth_size(0, -3); }), PeerFault::negative_book_size},
      {with([](auto& d) { d.set_depth_size(0, 2'000'000); }), PeerFault::size_out_of_range},
      {with([](auto& d) { d.add_depth_size_64(UINT64_MAX); }), PeerFault::size_out_of_range},
      {with([](auto& d) { d.set_depth_price(0, std::numeric_limits<double>::infinity()); }), PeerFault::price_not_finite},
      // A delete's size of 0 is no fault.
      {with([](auto& d) { d.set_depth_size(0, 0); }), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(check_depth_update(*c.message), c.want) << c.message->ShortDebugString();

  auto snapshot = level(3, 1, 100.0, {{"o1", 2}});
  EXPECT_EQ(check_depth_snapshot(snapshot), std::nullopt);
  snapshot.set_depth_size(0, -1);
  EXPECT_EQ(check_depth_snapshot(snapshot), PeerFault::negative_book_size);
}

TEST_F(LiveBook, TimeNeverMovesBack) {
  using T = rp::DepthByOrder;
  auto first = book.on_update(update(11, {{T::NEW, 1, 99.0, 1, "a"}}, 1'700'000'100));
  // Seconds become nanoseconds. Update 12 is stamped 50 s before update 11, yet its event carries
  // update 11's time, so event times within a book do not go down.
  EXPECT_EQ(std::get<DepthEvents>(first)[0].time, (core::Timestamp{1'700'000'100'000'000'000}));
  auto older = book.on_update(update(12, {{T::NEW, 1, 99.0, 1, "b"}}, 1'700'000'050));
  EXPECT_EQ(std::get<DepthEvents>(older)[0].time, (core::Timestamp{1'700'000'100'000'000'000}));
}

TEST(MarketEventTime, SubSecondRules) {
  struct Case {
    std::optional<std::int32_t> ssboe, usecs, source_ssboe, source_usecs, source_nsecs;
    std::optional<std::int64_t> want;
  };
  const std::int64_t s = 1'000'000'000;
  // Source seconds win unless absent or 0, as in the sixth case, which falls back to 5 s and 3 µs.
  // Source nanoseconds below 1000 add to the microseconds: 7 µs and 500 ns give 7,500. Larger ones
  // are the whole sub-second part, so 123,456,789 replaces the 7 µs. They are ignored at
  // 1,000,000,000, or when small with no microseconds beside them. Without usable seconds there is
  // no time at all.
  const Case cases[] = {
      {{}, {}, 10, 7, 500, 10 * s + 7'500},
      {{}, {}, 10, 7, 123'456'789, 10 * s + 123'456'789},
      {{}, {}, 10, {}, 500, 10 * s},
      {{}, {}, 10, 7, 1'000'000'000, 10 * s + 7'000},
      {{}, {}, 10, 7, {}, 10 * s + 7'000},
      {5, 3, 0, 7, 9, 5 * s + 3'000},
      {5, {}, {}, {}, {}, 5 * s},
      {0, 3, {}, {}, {}, {}},
  };
  for (const auto& c : cases) {
    const auto t = market_event_time(c.ssboe, c.usecs, c.source_ssboe, c.source_usecs, c.source_nsecs);
    EXPECT_EQ(t ? std::optional<std::int64_t>(t->ns) : std::nullopt, c.want);
  }
}

TEST(BookState, HeldUpdatesCatchTheSnapshotUp) {
  using T = rp::DepthByOrder;
  BookState book;
  (void)book.await_snapshot(kNow);
  // 5 is inside the snapshot (sequence 6); 7 comes after it.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(book.on_update(update(5, {{T::DELETE, 1, 0.0, 0, "o1"}}))));
  (void)book.on_update(update(7, {{T::CHANGE, 1, 100.0, 9, "o1"}}));
  // Applying the snapshot replays the held updates on top of it: 5 is passed over, and 7 follows 6
  // directly and takes o1 from 2 to 9. Order o0 has size 0 and never enters the book.
  const auto bid = level(6, 1, 100.0, {{"o1", 2}, {"o0", 0}});
  ASSERT_TRUE(book.apply_snapshot({&bid}, std::nullopt));
  EXPECT_EQ(show(book.live_book()->snapshot_events(kNow)), "Clear Add:o1:b:9@100 End");
  // A second snapshot is ignored once live.
  EXPECT_FALSE(book.apply_snapshot({&bid}, std::nullopt));
}

TEST(BookState, SnapshotWithoutUsableMessagesGivesAnEmptyLiveBook) {
  BookState book;
  (void)book.await_snapshot(kNow);
  rp::ResponseDepthByOrderSnapshot no_side;
  no_side.set_depth_price(1.0);
  no_side.add_depth_size(1);
  no_side.add_exchange_order_id("x");
  // The message without a side is skipped, but the snapshot still counts as received, so the book
  // goes live with no orders instead of waiting on.
  ASSERT_TRUE(book.apply_snapshot({&no_side}, std::nullopt));
  EXPECT_EQ(show(book.live_book()->snapshot_events(kNow)), "Clear End");
  EXPECT_EQ(book.live_book()->snapshot_events(kNow)[0].time, kNow);
}

TEST(BookState, SnapshotIgnoredWhenNotAwaited) {
  const auto bid = level(1, 1, 100.0, {{"o1", 2}});
  BookState off;
  EXPECT_FALSE(off.apply_snapshot({&bid}, std::nullopt));
  BookState failed;
  (void)failed.fail("gone", kNow);
  EXPECT_FALSE(failed.apply_snapshot({&bid}, std::nullopt));
  // The late snapshot leaves both the failed state and its reason as they were.
  EXPECT_EQ(failed.failure(), "gone");
}

TEST(BookState, TheWaitForASnapshotIsBounded) {
  using T = rp::DepthByOrder;
  BookState book;
  (void)book.await_snapshot(kNow);
  // One shared message is sent over and over, which keeps 200,000 held updates cheap. Repeating
  // number 1 is accepted because sequence numbers play no part until a snapshot is there to
  // compare with.
  const auto one = update(1, {{T::NEW, 1, 1.0, 1, "a"}});
  for (std::size_t i = 0; i < BookState::kMaxHeld; ++i)
    ASSERT_TRUE(std::holds_alternative<std::monostate>(book.on_update(one)));
  // The update past the limit empties the list and is not kept itself, yet the book goes on
  // waiting, so a later snapshot can still be applied.
  const auto r = book.on_update(one);
  ASSERT_TRUE(std::holds_alternative<DepthSnapshotTooSlow>(r));
  EXPECT_EQ(std::get<DepthSnapshotTooSlow>(r).text(), "the depth snapshot took too long (200000 updates waiting)");
  ASSERT_TRUE(book.is_awaiting());
  EXPECT_TRUE(std::get<BookState::AwaitingSnapshot>(book.state()).held.empty());
  // The list fills again from empty.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(book.on_update(one)));
  EXPECT_EQ(std::get<BookState::AwaitingSnapshot>(book.state()).held.size(), 1u);
}

TEST(BookState, ThirdSnapshotFailureFailsTheBook) {
  BookState book;
  (void)book.await_snapshot(kNow);
  // The failures are counted within a single wait; await_snapshot() is not called again between
  // them. While again is true another attempt may follow, and the third failure ends the book with
  // only its own text in the reason, so "one" and "two" do not appear.
  EXPECT_TRUE(book.note_snapshot_failure("one", kNow).again);
  EXPECT_TRUE(book.note_snapshot_failure("two", kNow).again);
  const auto third = book.note_snapshot_failure("unavailable: Rithmic did not answer template 115 within 20s", kNow);
  EXPECT_FALSE(third.again);
  EXPECT_EQ(book.failure(),
            "no depth snapshot after 3 attempts (unavailable: Rithmic did not answer template 115 within 20s)");
  // A failed book ignores updates.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(book.on_update(update(1, {}))));
}

TEST_F(LiveBook, LeavingLiveClearsAtTheBooksTime) {
  // Leaving the live state gives one Clear, which tells readers of the events to drop the orders
  // they hold. A book that is already off has nothing to withdraw, so the second call gives no
  // events.
  const auto events = book.turn_off(kNow);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, K::clear);
  EXPECT_EQ(events[0].time, kNow) << "the snapshot gave the book no time";
  EXPECT_TRUE(book.is_off());
  EXPECT_TRUE(book.turn_off(kNow).empty());
}

}  // namespace
}  // namespace corvane::rithmic
