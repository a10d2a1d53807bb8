// The in-memory log: gapless numbering, turn ids, tool-call counting, durations and the
// rebuild from stored entries.
#include <gtest/gtest.h>

#include "agent/transcript.hpp"

namespace corvane::agent {
namespace {

const core::SessionId kS("S1");

TEST(Transcript, TurnsNumberTheirEntriesAndCountToolCallsInside) {
  Transcript t(kS);
  EXPECT_EQ(t.push(Status{}, core::Timestamp(1)).seq, 1u);
  t.push(ToolCallStarted{.call_id = "outside"}, core::Timestamp(2));  // outside a turn: not counted

  // Opening a turn pushes two entries, TurnStarted and then the UserMessage, both with the turn's
  // id. After the two entries above they take numbers 3 and 4.
  auto id = t.begin_turn("hello", {}, core::Timestamp(1'000'000));
  ASSERT_TRUE(id);
  EXPECT_EQ(*id, "S1-t1");
  const auto entries = t.entries();
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[2].seq, 3u);
  EXPECT_EQ(entries[3].seq, 4u);
  EXPECT_EQ(entries[2].turn_id, entries[3].turn_id);
  EXPECT_TRUE(std::holds_alternative<TurnStarted>(entries[2].event));
  EXPECT_TRUE(std::holds_alternative<UserMessage>(entries[3].event));

  // A turn cannot open inside another: the error is the id of the one still open, and nothing is
  // logged.
  EXPECT_EQ(t.begin_turn("again", {}, core::Timestamp(1'100'000)).error(), "S1-t1");
  EXPECT_EQ(t.entries().size(), 4u);
  t.push(ToolCallStarted{.call_id = "a"}, core::Timestamp(1'200'000));
  t.push(ToolCallStarted{.call_id = "b"}, core::Timestamp(1'300'000));
  // A message during a turn joins it and returns its id, without starting a new one.
  EXPECT_EQ(t.add_user_message("steer", {}, core::Timestamp(1'400'000)), "S1-t1");

  auto end = t.end_turn(TurnEnd::completed, core::Timestamp(2'500'000));
  ASSERT_TRUE(end);
  const auto& fin = std::get<TurnFinished>(end->event);
  // Times are in nanoseconds: 2,500,000 - 1,000,000 = 1,500,000, or 1.5 ms.
  EXPECT_EQ(fin.duration_ms, 1.5);
  // Calls "a" and "b"; "outside" came before the turn.
  EXPECT_EQ(fin.tool_calls, 2u);
  EXPECT_EQ(end->turn_id, "S1-t1");  // still inside its turn
  EXPECT_FALSE(t.open_turn());

  EXPECT_FALSE(t.end_turn(TurnEnd::completed, core::Timestamp(3)));
  EXPECT_FALSE(t.add_user_message("late", {}, core::Timestamp(3)));
  // Two entries before the turn, two to open it, two tool calls, one steering message and the
  // finish make 8. The refused calls used no number.
  EXPECT_EQ(t.last_seq(), 8u);
  EXPECT_FALSE(t.push(Status{}, core::Timestamp(4)).turn_id);
}

// Every entry is a TurnStarted, so the number of entries is also the number of turns.
std::vector<AgentEventEnvelope> stored(std::vector<std::uint64_t> seqs, const char* session = "S1") {
  std::vector<AgentEventEnvelope> out;
  for (auto s : seqs)
    out.push_back(AgentEventEnvelope{.session_id = core::SessionId(session), .seq = s, .event = TurnStarted{}});
  return out;
}

TEST(Transcript, RebuildsOnlyAGaplessLogOfItsOwnSession) {
  auto three = Transcript::from_stored(kS, stored({1, 2, 3}));
  ASSERT_TRUE(three);
  EXPECT_EQ(three->turns(), 3u);
  // No TurnFinished is stored, yet the rebuilt log has no open turn, so the next one can begin as
  // number 4.
  EXPECT_FALSE(three->open_turn());
  EXPECT_EQ(*three->begin_turn("next", {}, core::Timestamp(1)), "S1-t4");
  EXPECT_EQ(three->entries()[3].seq, 4u);

  // Refused in turn: a hole after 2, a log that does not start at 1, and entries of another
  // session. An empty log is accepted.
  EXPECT_FALSE(Transcript::from_stored(kS, stored({1, 2, 4})));
  EXPECT_FALSE(Transcript::from_stored(kS, stored({2, 3})));
  EXPECT_FALSE(Transcript::from_stored(kS, stored({1, 2}, "S2")));
  EXPECT_TRUE(Transcript::from_stored(kS, {}));
}

// The constructor's 4 and 2 are the last number used and the turns so far, so new entries start at
// 5 and the next turn is the third, even with no entries in memory.
TEST(Transcript, AnEmptyLogAfterAHoleNumbersOnFromTheStoredMaximum) {
  Transcript t(kS, 4, 2);
  EXPECT_EQ(t.last_seq(), 4u);
  EXPECT_EQ(*t.begin_turn("x", {}, core::Timestamp(1)), "S1-t3");
  EXPECT_EQ(t.entries().front().seq, 5u);
}

}  // namespace
}  // namespace corvane::agent
