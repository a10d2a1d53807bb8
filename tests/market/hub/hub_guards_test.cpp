#include "market/hub/hub_guards.hpp"

#include <stdexcept>

#include <gtest/gtest.h>

namespace corvane::market {
namespace {

SnapshotSlot slot_of(std::uint64_t number) {
  SnapshotSlot s;
  s.bids = {{core::Price(core::ExactDecimal(100)), core::Qty(core::ExactDecimal(1)), std::nullopt}};
  s.seq = 1;
  s.number = number;
  return s;
}

// The depth stream's registration: removed when it goes while still current, whichever
// way it goes; left in place when a newer stream of the key has written it.
TEST(StreamRegistration, RemovesOnlyItsOwnEntry) {
  const auto key = StreamKey::depth("NQZ6.CME", 10);
  const auto other = StreamKey::depth("NQZ6.CME", 20);
  struct Case {
    const char* name;
    std::uint64_t written_by;  // the number in the key's slot when the guard goes
    bool unwinds;              // the task fails with an exception
    bool stays;
  };
  const Case cases[] = {
      {"current, task ends", 1, false, false},
      {"current, task fails", 1, true, false},
      {"a newer task wrote the slot", 2, false, true},
      {"a newer task wrote the slot, old task fails", 2, true, true},
  };
  for (const auto& c : cases) {
    auto snapshots = std::make_shared<DepthSnapshots>();
    snapshots->slots[other] = slot_of(7);
    try {
      const StreamRegistration registration(key, snapshots, 1);
      snapshots->slots[key] = slot_of(c.written_by);
      if (c.unwinds) throw std::runtime_error("task failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(snapshots->slots.contains(key), c.stays) << c.name;
    if (c.stays) { EXPECT_EQ(snapshots->slots.at(key).number, c.written_by) << c.name; }
    EXPECT_EQ(snapshots->slots.size(), c.stays ? 2u : 1u) << c.name;  // other keys untouched
  }
  // A stream that ends before it wrote anything leaves nothing to remove.
  auto snapshots = std::make_shared<DepthSnapshots>();
  { const StreamRegistration registration(key, snapshots, 3); }
  EXPECT_TRUE(snapshots->slots.empty());
}

TEST(FeedWatchReset, EmptiesTheBookAndWakesEveryReceiver) {
  auto live = std::make_shared<InstrumentLive>();
  live->book.send(OpenBook{std::make_shared<const BookSnapshot>(), "rithmic", 3});
  live->book_bytes.store(640);
  auto first = live->book.subscribe();
  auto second = live->book.subscribe();
  { const FeedWatchReset reset(live); }
  for (auto* receiver : {&first, &second}) {
    EXPECT_TRUE(receiver->has_changed());
    EXPECT_TRUE(std::holds_alternative<std::monostate>(receiver->get_and_update()));
  }
  EXPECT_EQ(live->book_bytes.load(), 0u);
  // Already empty: still a change that every receiver sees.
  { const FeedWatchReset reset(live); }
  EXPECT_TRUE(first.has_changed());
}

// The trades stream's token ends its own recording epoch, and only that.
TEST(RecordingSlotToken, EndsItsEpochButNotANewerOne) {
  auto live = std::make_shared<InstrumentLive>();
  const auto recording_on = [&] {
    std::lock_guard lock(live->tape_mutex);
    return live->recording_on;
  };
  const auto first = live->begin_recording("rithmic");
  { const RecordingSlotToken token(live, first); }
  EXPECT_FALSE(recording_on());

  const auto old_epoch = live->begin_recording("rithmic");
  const auto newer = live->begin_recording("rithmic-2");  // a newer stream took over
  ASSERT_NE(old_epoch, newer);
  { const RecordingSlotToken token(live, old_epoch); }
  EXPECT_TRUE(recording_on());
  {
    std::lock_guard lock(live->tape_mutex);
    EXPECT_EQ(live->tape.recording(), newer);
    EXPECT_EQ(live->tape.source(), "rithmic-2");
  }
  // The token follows the task's epoch as it moves on at a reconnect.
  {
    RecordingSlotToken token(live, old_epoch);
    token.set_epoch(newer);
  }
  EXPECT_FALSE(recording_on());
}

}  // namespace
}  // namespace corvane::market
