// The data-coverage card as a refresh leaves it: each pull day's status applied to its
// row (prints, out of reach, note) with the fetching and fetched counts, and the
// actions by the pull's state and the days that can still be downloaded.
#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "market/pull/coverage_card.hpp"
#include "market/pull/coverage_check.hpp"
#include "market/pull/pull_error.hpp"

namespace corvane::market {
namespace {

using core::CalendarDate;
using host::Held;

// Shared by all the card tests. Its symbol, dates and scope make up the pull id that the cancel
// action is expected to send.
const core::PullRequest kRequest{"NQ", CalendarDate(2026, 12, 7), CalendarDate(2026, 12, 18), core::Scope::rth};

// The card starts without actions, so the labels found after a refresh are the ones the refresh
// put there.
host::Card card_of(std::vector<host::CoverageDay> rows) {
  host::DataCoverage body;
  body.symbol = "NQ";
  body.scope = "rth";
  body.days = std::move(rows);
  host::Card card;
  card.id = coverage_card_id(kRequest.id());
  card.body = std::move(body);
  return card;
}

// The second held value is fixed at saved, so prints are the only data a row can lack. The note
// starts empty.
host::CoverageDay row(CalendarDate d, Held prints, bool out_of_reach = false) {
  return {d.to_string(), "NQZ6.CME", prints, Held::saved, out_of_reach, std::nullopt};
}

// Today is fixed at 16 December, which makes that day's session the open one whatever the real
// date. A connection id other than "rithmic-test" gets the general label "the connection", and the
// notes are expected to use it.
CoverageCardContext context(bool auto_download = true) {
  CoverageCardContext c;
  c.today = CalendarDate(2026, 12, 16);
  c.auto_download = auto_download;
  c.connection_label = [](std::string_view id) { return id == "rithmic-test" ? std::string("Rithmic Test") : std::string("the connection"); };
  return c;
}

// A star marks the primary action, so one string comparison checks label, order and emphasis
// together.
std::vector<std::string> labels(const host::Card& card) {
  std::vector<std::string> out;
  for (const auto& a : card.actions) out.push_back(a.label + (a.primary ? "*" : ""));
  return out;
}

// Only for cards with a data-coverage body: std::get throws on any other kind.
const host::DataCoverage& body(const host::Card& card) { return std::get<host::DataCoverage>(card.body); }

// The pull carries the request's own id, so summary and card refer to the same pull. The remaining
// arguments stay empty or zero because these tests vary only the state and the days.
core::PullSummary summary_of(core::PullState state, std::vector<core::PullDay> days) {
  core::RangePull pull;
  pull.id = kRequest.id();
  pull.request = kRequest;
  pull.state = state;
  pull.days = std::move(days);
  return core::PullSummary::build(pull, std::nullopt, std::nullopt, 0);
}

// The default source is the id that context() can name; pass another one to get the general label
// in a note.
core::PullDay pday(CalendarDate d, core::DayStatus s, std::string source = "rithmic-test") {
  return {d, "NQZ6.CME", std::move(source), std::move(s)};
}

// The rows run 14, 15, 16, 11, 10, 9 while the pull's days run from 9 to 17, so the statuses only
// land correctly when matched by date and not by position.
TEST(CoverageCard, DayStatusesAndNotes) {
  auto card = card_of({row(CalendarDate(2026, 12, 14), Held::missing), row(CalendarDate(2026, 12, 15), Held::partial),
                       row(CalendarDate(2026, 12, 16), Held::missing), row(CalendarDate(2026, 12, 11), Held::missing),
                       row(CalendarDate(2026, 12, 10), Held::missing), row(CalendarDate(2026, 12, 9), Held::missing)});
  // The 15th and the 16th carry the same "later" status. Their notes still differ, because the
  // 16th is today in context() and its session is open, while the 15th is over and simply
  // incomplete.
  const auto s = summary_of(core::PullState::running,
                            {pday(CalendarDate(2026, 12, 9), core::DayOutOfReach{}),
                             pday(CalendarDate(2026, 12, 10), core::DayFailed{"x", 1, std::nullopt}, "gone"),
                             pday(CalendarDate(2026, 12, 11), core::DayAlreadySaved{}),
                             pday(CalendarDate(2026, 12, 14), core::DaySaved{120}),
                             pday(CalendarDate(2026, 12, 15), core::DayLater{1, core::Timestamp(0)}),
                             pday(CalendarDate(2026, 12, 16), core::DayLater{1, core::Timestamp(0)}),
                             pday(CalendarDate(2026, 12, 17), core::DayWaiting{})});  // no row: skipped
  refresh_coverage_card(card, kRequest, s, DataCoverageInput{"NQ", kRequest.from, kRequest.to, kRequest.scope}, context());
  const auto& rows = body(card).days;
  struct Want {
    Held prints;
    bool out_of_reach;
    std::optional<std::string> note;
  };
  // Listed in the order of the card's rows, not of the pull's days. The partial row keeps its held
  // value; a "later" status only adds a note.
  const Want want[] = {
      {Held::saved, false, std::nullopt},
      {Held::partial, false, "Rithmic Test has not sent all of it yet"},
      {Held::missing, false, "today's session is still open"},
      {Held::saved, false, std::nullopt},
      {Held::missing, false, "the connection did not send it; trying again"},
      {Held::missing, true, "older than Rithmic Test keeps"},
  };
  // Indexes the expected list by row, so a row added to the card needs an entry in that list too,
  // or the loop reads past its end.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].prints, want[i].prints) << rows[i].date;
    EXPECT_EQ(rows[i].out_of_reach, want[i].out_of_reach) << rows[i].date;
    EXPECT_EQ(rows[i].note, want[i].note) << rows[i].date;
  }
  ASSERT_TRUE(body(card).download);
  EXPECT_EQ(body(card).download->fetching, 4u);  // saved, two later, failed; a day without a row is skipped
  EXPECT_EQ(body(card).download->fetched, 1u);
  EXPECT_EQ(body(card).download->done, 2u);

  // The same failed day with automatic download off: the note loses "trying again", since no
  // further attempt would follow by itself.
  auto quiet = card_of({row(CalendarDate(2026, 12, 10), Held::missing)});
  refresh_coverage_card(quiet, kRequest, s, {"NQ", {}, {}, {}}, context(false));
  EXPECT_EQ(body(quiet).days[0].note, "the connection did not send it");
}

TEST(CoverageCard, ActionsByStateAndDownloadableDays) {
  std::vector<host::CoverageDay> twelve;
  // Days 1 to 12 December, all missing, with the first two out of reach. That leaves 12 - 2 = 10
  // days to download, the number expected in the button label.
  for (int i = 0; i < 12; ++i) twelve.push_back(row(CalendarDate(2026, 12, 1 + i), Held::missing, i < 2));
  struct Case {
    const char* name;
    std::optional<core::PullState> state;
    bool auto_download;
    std::vector<host::CoverageDay> rows;
    std::vector<std::string> want;
  };
  // A running pull offers Cancel in place of any download. Resume needs a cancelled pull with days
  // still incomplete, so it disappears once all are saved. A finished pull offers a download only
  // when automatic download is off. "Check again" comes last in each case.
  const std::vector<Case> cases = {
      {"running", core::PullState::running, true, twelve, {"Cancel", "Check again"}},
      {"cancelled with partial days", core::PullState::cancelled, true,
       {row(CalendarDate(2026, 12, 14), Held::partial), row(CalendarDate(2026, 12, 15), Held::partial)},
       {"Resume*", "Check again"}},
      {"cancelled, all saved", core::PullState::cancelled, true, {row(CalendarDate(2026, 12, 14), Held::saved)}, {"Check again"}},
      {"no pull, 10 in reach", std::nullopt, true, twelve, {"Download 10 days*", "Check again"}},
      {"no pull, one day", std::nullopt, false, {row(CalendarDate(2026, 12, 14), Held::missing)},
       {"Download 1 day*", "Check again"}},
      {"done, automatic download", core::PullState::done, true, twelve, {"Check again"}},
      {"done, no automatic download", core::PullState::done, false, twelve, {"Download 10 days*", "Check again"}},
  };
  for (const auto& c : cases) {
    auto card = card_of(c.rows);
    std::optional<core::PullSummary> s;
    // No state means no pull at all, passed on as an empty optional, which differs from a summary
    // without days.
    if (c.state) s = summary_of(*c.state, {});
    refresh_coverage_card(card, kRequest, s, {"NQ", kRequest.from, kRequest.to, kRequest.scope}, context(c.auto_download));
    EXPECT_EQ(labels(card), c.want) << c.name;
  }
  auto card = card_of(twelve);
  refresh_coverage_card(card, kRequest, summary_of(core::PullState::running, {}), {"NQ", kRequest.from, kRequest.to, kRequest.scope},
                        context());
  EXPECT_EQ(card.actions[0].tool, "market.cancel_pull");
  // Compared as exact text, so the input must hold the id alone, in the form symbol, first day,
  // last day, scope.
  EXPECT_EQ(core::json::to_text(card.actions[0].input), R"({"id":"NQ-2026-12-07-2026-12-18-rth"})");
  EXPECT_EQ(card.actions[1].tool, "market.data_coverage");
}

// Half of a day's hours saved is partial; missing time not shorter than the whole is missing.
TEST(CoverageCheck, HeldByMissingTime) {
  // The first argument is the time missing and the second the whole time, so 0 of 100 means
  // everything is held.
  EXPECT_EQ(held_by(0, 100), Held::saved);
  EXPECT_EQ(held_by(50, 100), Held::partial);
  EXPECT_EQ(held_by(100, 100), Held::missing);
  // Here the missing time is both zero and equal to the whole, so the test for nothing missing has
  // to win over the one for everything missing.
  EXPECT_EQ(held_by(0, 0), Held::saved);  // a day without hours has nothing missing
}

// A card with another kind of body must come through a refresh without an exception and without
// gaining download actions.
TEST(CoverageCard, OtherKindsAreLeftAlone) {
  host::Card card;
  card.body = host::TradingSessionReport{};
  refresh_coverage_card(card, kRequest, std::nullopt, {"NQ", {}, {}, {}}, context());
  EXPECT_TRUE(card.actions.empty());
}

}  // namespace
}  // namespace corvane::market
