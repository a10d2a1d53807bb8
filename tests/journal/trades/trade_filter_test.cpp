// Whether a trade passes a filter: every field of the filter on its own, the empty
// filter, and the session date's weekday.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "journal/trades/trade_filter.hpp"

namespace corvane::journal {
namespace {

// Checks trade_matches_filter by pairs: for each filter field, one trade that passes and a copy
// with a single change that must fail. The trade built here opens on Sunday evening in New York
// but carries Monday as its session date, so a check that takes the day from the wrong one of the
// two shows up. The context supplies what the trade does not hold: the session definitions, the
// display zone and a lookup of notes by trade id. The later tests cover filters that must not
// narrow and the effect of the zone.
JournalTrade base_trade() {
  JournalTrade t;
  t.id = "t1";
  t.account_id = "acc-1";
  t.account_name = "Main";
  t.instrument = "NQZ6.CME";
  t.symbol = "NQ";
  t.side = core::Side::buy;
  t.status = TradeStatus::closed;
  t.trade_date = core::CalendarDate(2026, 12, 14);  // a Monday
  // Sunday 2026-12-13 23:30 UTC: 18:30 in New York, in Monday's CME session.
  t.opened_at = core::Timestamp{1'797'204'600LL * 1'000'000'000};
  t.net_pnl = 50;
  t.qty = 2;
  t.outcome = Outcome::win;
  t.result = TradeResult::target;
  return t;
}

// Both functions change their argument in place. The filter must accept the prepared trade as it
// is, and the trade change must break that one condition, or the row proves nothing.
struct Case {
  const char* name;
  std::function<void(TradeFilter&)> filter;
  std::function<void(JournalTrade&)> trade;  // the change that makes the trade fail
};

TEST(TradeFilter, EveryFieldNarrows) {
  // The session runs over midnight, its end being earlier than its start. The opening at 18:30
  // lies inside; twelve hours later, 06:30, lies outside.
  const std::vector<SessionDef> sessions = {SessionDef::make("Asia", "18:00", "03:00", "America/New_York")};
  FilterContext ctx;
  // The context holds a pointer, so the vector has to outlive it.
  ctx.sessions = &sessions;
  ctx.zone = core::ExchangeTz::find("America/New_York").value();
  std::string notes = "Breakout above the range";
  // Returns a view of the string above, captured by reference, so notes must live as long as the
  // context. Only t1 has a note, which is why changing the id is enough to make the notes search
  // fail.
  ctx.notes = [&](std::string_view id) -> std::optional<std::string_view> {
    if (id == "t1") return std::string_view(notes);
    return std::nullopt;
  };
  // Bounds include their own value: 50 passes both minPnl and maxPnl, while 49.99 and 50.01 fail.
  // Weekday 1 is Monday, and the failing trade moves only its session date to Sunday the 13th. In
  // setups, the word none stands for trades without a setup and can be combined with ids. The
  // hours row moves the opening from 18:30 to 19:30, out of hour 18. A missing rating, mood or R
  // fails a filter on it, even minR 0.
  const Case cases[] = {
      {"ids", [](TradeFilter& f) { f.ids = {{"t1"}}; }, [](JournalTrade& t) { t.id = "t2"; }},
      {"accounts", [](TradeFilter& f) { f.accounts = {{"acc-1"}}; }, [](JournalTrade& t) { t.account_id = "b"; }},
      {"symbols without case", [](TradeFilter& f) { f.symbols = {{"nq"}}; }, [](JournalTrade& t) { t.symbol = "ES"; }},
      {"side", [](TradeFilter& f) { f.side = core::Side::buy; }, [](JournalTrade& t) { t.side = core::Side::sell; }},
      {"status", [](TradeFilter& f) { f.status = TradeStatus::closed; },
       [](JournalTrade& t) { t.status = TradeStatus::open; }},
      {"from, its own date", [](TradeFilter& f) { f.from = core::CalendarDate(2026, 12, 14); },
       [](JournalTrade& t) { t.trade_date = core::CalendarDate(2026, 12, 13); }},
      {"to, its own date", [](TradeFilter& f) { f.to = core::CalendarDate(2026, 12, 14); },
       [](JournalTrade& t) { t.trade_date = core::CalendarDate(2026, 12, 15); }},
      {"outcome", [](TradeFilter& f) { f.outcome = Outcome::win; }, [](JournalTrade& t) { t.outcome = Outcome::loss; }},
      {"results", [](TradeFilter& f) { f.results = {{TradeResult::target}}; },
       [](JournalTrade& t) { t.result = TradeResult::stop; }},
      {"setups: none keeps trades without one", [](TradeFilter& f) { f.setups = {{"none"}}; },
       [](JournalTrade& t) { t.setup_id = "s1"; }},
      {"setups: none and an id", [](TradeFilter& f) { f.setups = {{"none", "s1"}}; },
       [](JournalTrade& t) { t.setup_id = "s2"; }},
      {"tags", [](TradeFilter& f) { f.tags = {{"g1"}}; },
       [](JournalTrade& t) { t.tags = {{"g2", "Other", "", ""}}; }},
      {"weekdays: the session date's", [](TradeFilter& f) { f.weekdays = {{1}}; },
       [](JournalTrade& t) { t.trade_date = core::CalendarDate(2026, 12, 13); }},
      {"hours in the display zone", [](TradeFilter& f) { f.hours = {{18}}; },
       [](JournalTrade& t) { t.opened_at.ns += 3600LL * 1'000'000'000; }},
      {"sessions without case", [](TradeFilter& f) { f.sessions = {{"asia"}}; },
       [](JournalTrade& t) { t.opened_at.ns += 12 * 3600LL * 1'000'000'000; }},
      {"minPnl", [](TradeFilter& f) { f.min_pnl = 50; }, [](JournalTrade& t) { t.net_pnl = 49.99; }},
      {"maxPnl", [](TradeFilter& f) { f.max_pnl = 50; }, [](JournalTrade& t) { t.net_pnl = 50.01; }},
      {"minQty", [](TradeFilter& f) { f.min_qty = 2; }, [](JournalTrade& t) { t.qty = 1; }},
      {"maxQty", [](TradeFilter& f) { f.max_qty = 2; }, [](JournalTrade& t) { t.qty = 3; }},
      {"reviewed", [](TradeFilter& f) { f.reviewed = false; }, [](JournalTrade& t) { t.reviewed = true; }},
      {"minRating drops the unrated", [](TradeFilter& f) { f.min_rating = 1; }, [](JournalTrade& t) { t.rating.reset(); }},
      {"emotions drop trades without a mood", [](TradeFilter& f) { f.emotions = {{Emotion::confident}}; },
       [](JournalTrade& t) { t.emotion.reset(); }},
      {"minR drops trades without R", [](TradeFilter& f) { f.min_r = 0; }, [](JournalTrade& t) { t.r_multiple.reset(); }},
      {"maxR", [](TradeFilter& f) { f.max_r = 1; }, [](JournalTrade& t) { t.r_multiple = 1.01; }},
      {"search in notes", [](TradeFilter& f) { f.search = " breakout "; }, [](JournalTrade& t) { t.id = "t2"; }},
      {"search in a tag name", [](TradeFilter& f) { f.search = "fomo"; }, [](JournalTrade& t) { t.tags.clear(); }},
  };
  for (const Case& c : cases) {
    JournalTrade pass = base_trade();
    // Set here and not in base_trade, as the rows on tags, rating, mood and R need a value to pass
    // before it is taken away.
    pass.tags = {{"g1", "FOMO", "", "Mistake"}};
    pass.rating = 3;
    pass.emotion = Emotion::confident;
    pass.r_multiple = 1.0;
    TradeFilter filter;
    c.filter(filter);
    EXPECT_TRUE(trade_matches_filter(filter, pass, ctx)) << c.name;
    // Copied from the passing trade, so the row's one change is the only thing that can turn the
    // result.
    JournalTrade fail = pass;
    c.trade(fail);
    EXPECT_FALSE(trade_matches_filter(filter, fail, ctx)) << c.name;
  }
}

TEST(TradeFilter, EmptyFiltersKeepEverything) {
  FilterContext ctx;
  JournalTrade t = base_trade();
  TradeFilter empty_lists;
  // emplace makes a list that is present but empty. It must count as no condition; read literally,
  // no trade could be in it and everything would be dropped. The search of blanks is likewise
  // empty once trimmed.
  empty_lists.ids.emplace();
  empty_lists.symbols.emplace();
  empty_lists.weekdays.emplace();
  empty_lists.emotions.emplace();
  empty_lists.search = "   ";
  EXPECT_TRUE(trade_matches_filter(TradeFilter{}, t, ctx));
  EXPECT_TRUE(trade_matches_filter(empty_lists, t, ctx));
}

TEST(TradeFilter, HoursAreTakenInTheDisplayZone) {
  JournalTrade t = base_trade();
  // 09:45 in New York on 2026-12-16 is 14:45 UTC.
  t.opened_at = core::Timestamp{(1'797'433'200LL - 15 * 60) * 1'000'000'000};
  TradeFilter nine;
  nine.hours = {{9}};
  FilterContext ny;
  ny.zone = core::ExchangeTz::find("America/New_York").value();
  FilterContext london;
  london.zone = core::ExchangeTz::find("Europe/London").value();
  EXPECT_TRUE(trade_matches_filter(nine, t, ny));
  // London is on UTC in December, so the same instant is 14:45 there and falls in hour 14, not 9.
  EXPECT_FALSE(trade_matches_filter(nine, t, london));
}

}  // namespace
}  // namespace corvane::journal
