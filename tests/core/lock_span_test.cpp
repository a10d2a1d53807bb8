/*
 * Tests the wording and the end time of lock spans, the boundaries of market sessions, and two
 * text helpers: connection phrases and masked tails. Most tests walk a table of inputs and
 * expected results. The current time is always passed in as a fixed instant built in a named zone,
 * so results do not depend on when or where the tests run.
 */
#include "core/lock_span.hpp"

#include <gtest/gtest.h>

#include "calendar_test_util.hpp"
#include "core/connection_phase.hpp"
#include "core/mask.hpp"

namespace corvane::core {
namespace {

using testing::D;
using testing::NY;
using testing::UTC;
using SC = SessionCalendar;

// The zone data decides the offset for the date. In mid-March 2026 New York is already on summer
// time and London is not, so they are four hours apart, not five.
Timestamp London(int y, unsigned m, unsigned d, unsigned h, unsigned min) {
  return local_time_ns(*date::locate_zone("Europe/London"), D(y, m, d), h, min);
}

TEST(LockSpan, MinuteLabels) {
  // Whole hours are spelled out, with a singular for 60; a remainder switches to the short form,
  // so 125 gives "2 h 5 min". A full day stays in hours.
  const std::pair<std::uint32_t, const char*> cases[] = {
      {0, "0 min"},    {5, "5 min"},        {45, "45 min"},       {59, "59 min"},
      {60, "1 hour"},  {90, "1 h 30 min"},  {120, "2 hours"},     {125, "2 h 5 min"},
      {240, "4 hours"}, {61, "1 h 1 min"},  {1440, "24 hours"},
  };
  for (const auto& [m, label] : cases) {
    // A label in minutes does not depend on the current time, so an empty timestamp will do.
    EXPECT_EQ((LockSpan{LockSpan::Minutes{m}}.label(Timestamp{})), label) << m;
  }
}

TEST(LockSpan, OtherLabels) {
  const Timestamp now = NY(2026, 3, 17, 12, 0);
  EXPECT_EQ(LockSpan{LockSpan::MarketClose{}}.label(now), "Until market close");
  EXPECT_EQ(LockSpan{LockSpan::NextOpen{}}.label(now), "Until tomorrow\u2019s open");
  EXPECT_EQ(LockSpan{LockSpan::TradingDay{}}.label(now), "Rest of the trading day");
  // A session label depends on the time: while the session is open it speaks of the rest of it,
  // otherwise of its next opening.
  const LockSpan london{LockSpan::Session{MarketSession::london}};
  EXPECT_EQ(london.label(London(2026, 3, 21, 12, 0)), "Until London opens");  // Saturday
  EXPECT_EQ(london.label(London(2026, 3, 17, 12, 0)), "Rest of the London session");
  // Noon in London is 21:00 in Tokyo on this date, well after the 15:30 close.
  EXPECT_EQ(LockSpan{LockSpan::Session{MarketSession::tokyo}}.label(London(2026, 3, 17, 12, 0)),
            "Until Tokyo opens");
}

// The expected field holds either an end time or the exact error text, so accepted and refused
// spans share one table. The why text identifies the row when a check fails.
struct UntilCase {
  LockSpan span;
  SC calendar;
  Timestamp now;
  std::expected<Timestamp, std::string> expected;
  const char* why;
};

TEST(LockSpan, Until) {
  const Timestamp tue_noon = NY(2026, 3, 17, 12, 0);
  const auto err = [](const char* text) { return std::unexpected(std::string{text}); };
  // 1440 minutes is accepted and 1441 refused, so the upper limit is inclusive. At 17:30 the
  // futures market is between its 17:00 close and 18:00 reopening, so there is no close to wait
  // for; at 18:30 it is the next day's. NextOpen means the next day's opening, not simply the next
  // one: on cme_globex at Monday 10:00, Monday 18:00 is passed over for Tuesday 18:00. From
  // Friday, NextOpen goes to Monday 9:30, while TradingDay ends when trading resumes on Sunday at
  // 18:00.
  const UntilCase cases[] = {
      {{LockSpan::Minutes{0}}, SC::cme_equity_index, tue_noon, err("A lock lasts 1 to 1440 minutes, not 0"), "0"},
      {{LockSpan::Minutes{1441}}, SC::cme_equity_index, tue_noon,
       err("A lock lasts 1 to 1440 minutes, not 1441"), "1441"},
      {{LockSpan::Minutes{5000}}, SC::cme_equity_index, tue_noon,
       err("A lock lasts 1 to 1440 minutes, not 5000"), "5000"},
      {{LockSpan::Minutes{1440}}, SC::cme_equity_index, tue_noon, NY(2026, 3, 18, 12, 0), "24 h"},
      {{LockSpan::Minutes{90}}, SC::cme_equity_index, tue_noon, NY(2026, 3, 17, 13, 30), "90 min"},
      {{LockSpan::MarketClose{}}, SC::cme_equity_index, NY(2026, 3, 17, 17, 30),
       err("The market is closed now: pick another time"), "between close and reopen"},
      {{LockSpan::MarketClose{}}, SC::cme_equity_index, NY(2026, 3, 17, 18, 30), NY(2026, 3, 18, 17, 0),
       "evening: the next day's close"},
      {{LockSpan::MarketClose{}}, SC::cme_equity_index, NY(2026, 11, 27, 11, 0), NY(2026, 11, 27, 13, 15),
       "early close"},
      {{LockSpan::MarketClose{}}, SC::us_equities, NY(2026, 3, 21, 11, 0),
       err("The market is closed now: pick another time"), "Saturday"},
      {{LockSpan::NextOpen{}}, SC::cme_equity_index, NY(2026, 3, 16, 10, 0), NY(2026, 3, 17, 9, 30),
       "Monday morning"},
      {{LockSpan::NextOpen{}}, SC::cme_equity_index, NY(2026, 3, 16, 20, 0), NY(2026, 3, 17, 9, 30),
       "Monday evening"},
      {{LockSpan::NextOpen{}}, SC::cme_globex, NY(2026, 3, 16, 10, 0), NY(2026, 3, 17, 18, 0),
       "no RTH: Monday 18:00 is the same day"},
      {{LockSpan::NextOpen{}}, SC::crypto24x7, UTC(2026, 3, 16, 10, 0), UTC(2026, 3, 17, 0, 0),
       "crypto: next midnight UTC"},
      {{LockSpan::NextOpen{}}, SC::cme_equity_index, NY(2026, 3, 20, 10, 0), NY(2026, 3, 23, 9, 30),
       "Friday: Monday"},
      {{LockSpan::TradingDay{}}, SC::cme_equity_index, NY(2026, 3, 17, 11, 0), NY(2026, 3, 17, 18, 0),
       "Tuesday"},
      {{LockSpan::TradingDay{}}, SC::cme_equity_index, NY(2026, 3, 20, 11, 0), NY(2026, 3, 22, 18, 0),
       "Friday: Sunday evening"},
      {{LockSpan::Session{MarketSession::london}}, SC::cme_equity_index, London(2026, 3, 21, 12, 0),
       London(2026, 3, 23, 8, 0), "London Saturday"},
      {{LockSpan::Session{MarketSession::london}}, SC::cme_equity_index, London(2026, 3, 17, 12, 0),
       London(2026, 3, 17, 16, 30), "London midday"},
      {{LockSpan::Session{MarketSession::london}}, SC::cme_equity_index, London(2026, 3, 17, 17, 0),
       London(2026, 3, 18, 8, 0), "London evening"},
      {{LockSpan::Session{MarketSession::new_york}}, SC::cme_equity_index, NY(2026, 3, 20, 16, 0),
       NY(2026, 3, 23, 9, 30), "New York Friday at the close"},
  };
  for (const auto& c : cases) {
    const auto got = c.span.until(c.calendar, c.now);
    // The comparison covers both outcomes, value or error. The message must branch on got, since
    // only one of the two can be read.
    EXPECT_EQ(got, c.expected) << c.why << (got ? " got " + testing::show(*got) : " got " + got.error());
  }
}

TEST(MarketSession, Boundaries) {
  // The flag is true when the boundary is an opening and false when it is a close. The opening
  // instant already belongs to the session, so its next boundary is the close.
  EXPECT_EQ(next_boundary(MarketSession::tokyo, UTC(2026, 3, 17, 0, 0)),
            (MarketBoundary{false, UTC(2026, 3, 17, 6, 30)}));  // 09:00 Tokyo: open, ends 15:30
  // One nanosecond earlier the session has not begun, so the next boundary is the opening itself.
  EXPECT_EQ(next_boundary(MarketSession::tokyo, Timestamp{UTC(2026, 3, 17, 0, 0).ns - 1}),
            (MarketBoundary{true, UTC(2026, 3, 17, 0, 0)}));
  EXPECT_EQ(next_boundary(MarketSession::new_york, NY(2026, 3, 17, 9, 30)),
            (MarketBoundary{false, NY(2026, 3, 17, 16, 0)}));
}

TEST(ConnectionPhase, Phrases) {
  using P = ConnectionPhase;
  // Each phrase completes a sentence about a connection. Reconnecting and Waiting read the same,
  // and details such as "socket closed" or "bad password" stay out of the text.
  const std::pair<P, const char*> cases[] = {
      {{P::Stopped{}}, "is not connected"},
      {{P::Connecting{}}, "is still logging in"},
      {{P::Live{}}, "is live"},
      {{P::Reconnecting{3, "socket closed"}}, "dropped and is reconnecting"},
      {{P::Waiting{}}, "dropped and is reconnecting"},
      {{P::LoggedOut{}}, "was logged out; reconnect it in Connections"},
      {{P::TakenOver{}}, "was logged out because another session of this login took over"},
      {{P::Refused{"bad password"}}, "had its login refused"},
      {{P::Unreachable{"dns"}}, "cannot be reached"},
  };
  for (const auto& [phase, phrase] : cases) EXPECT_EQ(phase.phrase(), phrase);
}

TEST(Mask, Tail) {
  // Whitespace is removed first, then the last four characters follow four bullets. The number of
  // bullets is fixed, so "12" is shown whole and an empty text gives bullets alone. Counting is by
  // character: é takes two bytes in UTF-8, and counting bytes would drop the "c" from the last
  // row.
  const std::pair<const char*, const char*> cases[] = {
      {"ABC 12345", "\u2022\u2022\u2022\u20222345"},
      {"12", "\u2022\u2022\u2022\u202212"},
      {"", "\u2022\u2022\u2022\u2022"},
      {" 12\t34\n56 ", "\u2022\u2022\u2022\u20223456"},
      {"ab\u00a0cd\u00e9f", "\u2022\u2022\u2022\u2022cd\u00e9f"},  // NBSP removed; é is one character
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(mask_tail(in), out) << in;
}

}  // namespace
}  // namespace corvane::core
