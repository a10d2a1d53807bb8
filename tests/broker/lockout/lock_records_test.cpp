// The stored trading locks (the settings row "risk.loss_locks") read case by case: the
// lock's own keys, its untagged cause, the ended-lock marks, and rows of earlier builds
// written back in today's text.
#include <gtest/gtest.h>

#include "broker/lockout/account_lock.hpp"
#include "core/json/json.hpp"

namespace corvane::broker::lockout {
namespace {

namespace json = core::json;
using core::LockSpan;
using core::Timestamp;

// Compared as a whole, so a change in the reader's wording fails these tests.
constexpr std::string_view kNoCause = "data did not match any variant of untagged enum LockCause";

// Dereferenced unchecked: for literals that parse.
core::ExactDecimal dec(std::string_view t) { return *core::parse_decimal_text(t); }

// Text that is not JSON fails the test at once, yet still comes back as an error, so the caller
// never dereferences a missing value.
std::expected<AccountLock, std::string> lock_of(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? read_lock(*v) : std::unexpected(std::string("<not json>"));
}

// Folds three outcomes into one string so that a table can compare them directly. A row that is
// wrongly accepted shows up as "<read>" in the failure output.
std::string locks_refusal(std::string_view text) {
  auto v = json::parse(text);
  if (!v) return "<not json>";
  auto r = read_loss_locks(*v);
  return r ? "<read>" : r.error();
}

// A lock object on paper-main from 1 to 2 with these keys of its cause.
std::string with_cause(std::string_view cause) {
  // The cause's keys lie flat beside the lock's own, so the argument is a bare list of keys
  // without braces. An empty argument adds no comma, which keeps the text valid JSON for the case
  // with no cause at all.
  return R"({"accountId":"paper-main","at":1,"until":2)" + std::string(cause.empty() ? "" : ",") + std::string(cause) + "}";
}

// The daily-loss form is tried before the manual one, whatever order the keys stand in. Keys that
// neither form uses, such as "note", are passed over.
TEST(StoredLockTest, TheCauseIsTheFirstFormThatReads) {
  // The string "1500", the number 1500 and 1.5e3 must all give this same lock.
  const AccountLock daily{core::AccountId("paper-main"), DailyLossCause{dec("1500")}, Timestamp(1), Timestamp(2)};
  const auto manual = [](core::LockedBy by, LockSpan span) {
    return AccountLock{core::AccountId("paper-main"), ManualCause{by, span}, Timestamp(1), Timestamp(2)};
  };
  // A span may be an object with a "kind" or a pair of tag and content, and the tag may be a name
  // or an index: 0 reads as minutes and 4 as session. Minutes are not held to an upper bound here,
  // so 5000 reads as it stands, and a "minutes" key beside next_open is ignored.
  const std::pair<std::string, AccountLock> read[] = {
      {with_cause(R"("limit":"1500")"), daily},
      {with_cause(R"("limit":1500)"), daily},
      {with_cause(R"("limit":1.5e3)"), daily},
      // Both keys: the daily-loss form is tried first.
      {with_cause(R"("limit":"1500","manual":{"by":"user","span":{"kind":"next_open"}})"), daily},
      {with_cause(R"("manual":{"by":"user","span":{"kind":"next_open"}},"limit":1500)"), daily},
      // A limit that does not read leaves the manual form to be tried.
      {with_cause(R"("limit":"abc","manual":{"by":"user","span":{"kind":"trading_day"}})"),
       manual(core::LockedBy::user, LockSpan{LockSpan::TradingDay{}})},
      {with_cause(R"("limit":null,"manual":{"by":"agent","span":{"kind":"minutes","minutes":30}})"),
       manual(core::LockedBy::agent, LockSpan{LockSpan::Minutes{30}})},
      {with_cause(R"("manual":["agent",{"kind":"market_close"}])"),
       manual(core::LockedBy::agent, LockSpan{LockSpan::MarketClose{}})},
      // Inside the cause a span's tag may be its index.
      {with_cause(R"("manual":{"by":"user","span":{"kind":0,"minutes":30}})"),
       manual(core::LockedBy::user, LockSpan{LockSpan::Minutes{30}})},
      {with_cause(R"("manual":{"by":"user","span":[4,"tokyo"]})"),
       manual(core::LockedBy::user, LockSpan{LockSpan::Session{core::MarketSession::tokyo}})},
      {with_cause(R"("manual":{"by":"user","span":{"kind":"next_open","minutes":30}})"),
       manual(core::LockedBy::user, LockSpan{LockSpan::NextOpen{}})},
      {with_cause(R"("manual":{"by":"user","span":{"kind":"minutes","minutes":5000}})"),
       manual(core::LockedBy::user, LockSpan{LockSpan::Minutes{5000}})},
      {with_cause(R"("manual":{"by":{"agent":null},"span":["session",{"london":{}}]},"note":"x")"),
       manual(core::LockedBy::agent, LockSpan{LockSpan::Session{core::MarketSession::london}})},
  };
  // The text is printed with each failure, since the rows differ only in their cause.
  for (const auto& [text, lock] : read) {
    auto got = lock_of(text);
    ASSERT_TRUE(got) << text << ": " << got.error();
    EXPECT_EQ(*got, lock) << text;
  }

  // Whatever makes the manual form fail, only the cause's own text shows.
  const std::string_view no_cause[] = {
      "",
      R"("limit":null)",
      R"("limit":" 1500 ")",
      R"("limit":true)",
      R"("limit":"abc")",
      R"("manual":null)",
      R"("manual":{"span":{"kind":"next_open"}})",
      R"("manual":{"by":{"user":{}},"span":{"kind":"trading_day"}})",
      R"("manual":{"by":"user","span":{"kind":"week"}})",
      R"("manual":{"by":"user","span":{"kind":"minutes","minutes":-1}})",
      R"("manual":{"by":"user","span":{"kind":5}})",
      R"("manual":["user"])",
      R"("manual":"user")",
  };
  for (auto cause : no_cause) {
    auto got = lock_of(with_cause(cause));
    ASSERT_FALSE(got) << cause;
    EXPECT_EQ(got.error(), kNoCause) << cause;
  }
}

// The lock's own keys are reported precisely, in contrast to its cause. The first row lacks both
// "until" and a cause, and the error names "until". A lock must also be an object: the list form
// that marks accept is refused here.
TEST(StoredLockTest, TheLockOwnKeysComeFirst) {
  const std::pair<std::string_view, std::string_view> refused[] = {
      // A missing key of the lock is named before its cause is looked at.
      {R"({"accountId":"paper-main","at":1})", "missing field `until`"},
      {R"({"at":1,"until":2,"limit":1})", "missing field `accountId`"},
      {R"({"accountId":"paper-main","at":"soon","until":2,"limit":1})",
       "invalid timestamp \"soon\": expected integer nanoseconds, RFC 3339 or YYYY-MM-DD"},
      {R"(["paper-main",1,2])", "invalid type: sequence, expected struct AccountLock"},
      {R"("paper-main")", "invalid type: string \"paper-main\", expected struct AccountLock"},
  };
  for (const auto& [text, message] : refused) {
    auto got = lock_of(text);
    ASSERT_FALSE(got) << text;
    EXPECT_EQ(got.error(), message) << text;
  }
}

TEST(StoredLockTest, KeptLocksAndTheirMarks) {
  // Both lists may be left out, so an empty object reads as no locks and no marks. An empty array
  // gives the same result.
  auto empty = read_loss_locks(*json::parse("{}"));
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(*empty, LossLocks{});
  auto from_array = read_loss_locks(*json::parse("[]"));
  ASSERT_TRUE(from_array) << from_array.error();
  EXPECT_EQ(*from_array, LossLocks{});

  // Four ways to write a mark: without a P&L, with a decimal string, as a pair of account and
  // figure, and with a JSON number.
  auto marks = read_loss_locks(*json::parse(
      R"({"lifted":[{"accountId":"a"},{"accountId":"b","dayPnl":"-125.50"},["c",-3],{"accountId":"d","dayPnl":-0.1}]})"));
  ASSERT_TRUE(marks) << marks.error();
  ASSERT_EQ(marks->lifted.size(), 4u);
  // A missing day P&L reads as no value, which is not the same as zero.
  EXPECT_EQ(marks->lifted[0], (LiftedMark{core::AccountId("a"), std::nullopt}));
  // Compared as text because the trailing zero has to survive; comparing values could miss its
  // loss.
  EXPECT_EQ(marks->lifted[1].day_pnl->to_string(), "-125.50");
  EXPECT_EQ(marks->lifted[2].day_pnl, dec("-3"));
  // The JSON number must come out as the decimal written, not as the nearest binary fraction with
  // its long tail of digits.
  EXPECT_EQ(marks->lifted[3].day_pnl->to_string(), "-0.1");

  // Leaving a list out is accepted, but an explicit null is not. A mark given as a list needs both
  // elements, so ["a"] is refused even though the object form may omit the P&L. Errors inside a
  // lock or a mark come through unchanged, without naming the list or the position they came from.
  const std::pair<std::string_view, std::string_view> refused[] = {
      {R"({"locks":null})", "invalid type: null, expected a sequence"},
      {R"({"lifted":null})", "invalid type: null, expected a sequence"},
      {R"({"locks":[["a",1,2]]})", "invalid type: sequence, expected struct AccountLock"},
      {R"({"locks":[{"accountId":"a","at":1,"until":2}]})", kNoCause},
      {R"({"lifted":[{"dayPnl":"1"}]})", "missing field `accountId`"},
      {R"({"lifted":[["a"]]})", "invalid length 1, expected struct Lifted with 2 elements"},
      // The day P&L is read as the decimal type reads it: nothing around the digits.
      {R"({"lifted":[{"accountId":"a","dayPnl":" -412.50 "}]})",
       "invalid value: string \" -412.50 \", expected a Decimal type representing a fixed-point number"},
      {R"({"lifted":[{"accountId":"a","dayPnl":"x"}]})",
       "invalid value: string \"x\", expected a Decimal type representing a fixed-point number"},
      {R"({"lifted":[{"accountId":"a","dayPnl":true}]})",
       "invalid type: boolean `true`, expected a Decimal type representing a fixed-point number"},
      {R"({"lifted":[{"accountId":"a","dayPnl":{}}]})",
       "invalid type: map, expected a Decimal type representing a fixed-point number"},
      {R"("locks")", "invalid type: string \"locks\", expected struct KeptLocks"},
  };
  for (const auto& [text, message] : refused) EXPECT_EQ(locks_refusal(text), message) << text;
}

// Reading a row and writing it back must settle on one text. The numeric row shows what is
// normalised: 1500 becomes "1500", the pairs become objects with named keys, the keys are sorted,
// and the extra "note" is dropped. Locks keep the order of the row, so the one made at 5 stays
// ahead of the one made at 4.
TEST(StoredLockTest, RowsOfEarlierBuildsAreWrittenBackInTodaysText) {
  // Today's row: decimals as strings, keys in byte order.
  const std::string today =
      R"({"lifted":[{"accountId":"eval-2","dayPnl":"-412.50"}],"locks":[)"
      R"({"accountId":"eval-2","at":5,"limit":"1500","until":9},)"
      R"({"accountId":"eval-2","at":4,"manual":{"by":"user","span":{"kind":"session","session":"tokyo"}},"until":8}]})";
  // The same from a row with numeric figures and keys of its own.
  const std::string numeric =
      R"({"locks":[{"until":9,"limit":1500,"at":5,"accountId":"eval-2","note":"kept"},)"
      R"({"accountId":"eval-2","at":4,"manual":["user",["session","tokyo"]],"until":8}],)"
      R"("lifted":[["eval-2","-412.50"]]})";
  // Today's own row is run through as well, which proves that a row already in this form is
  // written back byte for byte.
  for (const auto& row : {today, numeric}) {
    auto read = read_loss_locks(*json::parse(row));
    ASSERT_TRUE(read) << row << ": " << read.error();
    // The comparison is on the written text, so a change in key order or in how a decimal is
    // printed fails here even when the values are equal.
    EXPECT_EQ(json::to_text(loss_locks_value(*read)), today) << row;
  }
}

}  // namespace
}  // namespace corvane::broker::lockout
