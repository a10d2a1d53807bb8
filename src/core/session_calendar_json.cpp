// JSON declarations of the session calendar and its records.
#include "core/json/declare.hpp"
#include "core/session_calendar.hpp"
#include "core/value_codecs.hpp"

namespace corvane::core {

// Built by the lambda on the first call and kept in a function-local static: later calls get the
// same object, and threads that arrive during the first call wait for it to finish. The words come
// from session_calendar_name, so the JSON word and the name lookup cannot drift apart.
const json::Enum& json_decl(json::Tag<SessionCalendar>) {
  static const json::Enum e = [] {
    auto b = json::enumeration<SessionCalendar>("SessionCalendar", std::string(session_calendar_type_description()));
    // A calendar left out of kAllSessionCalendars would get no word here, even with its enumerator
    // and its text row in place.
    for (SessionCalendar c : kAllSessionCalendars)
      b.word(c, std::string(session_calendar_name(c)), std::string(session_calendar_description(c)));
    return json::Enum(b.take_spec());
  }();
  return e;
}

// Both ends are instants, unlike those of ClockWindow, which are clock texts without a date.
const json::Record& json_decl(json::Tag<SessionWindow>) {
  static const json::Record r = json::record<SessionWindow>("SessionWindow", "A half-open window `[start, end)`.")
                                    .field("start", &SessionWindow::start, "Inclusive start.")
                                    .field("end", &SessionWindow::end, "Exclusive end.");
  return r;
}

// The ends are declared as plain strings; the HH:MM form is told in the descriptions and not
// declared as a constraint here.
const json::Record& json_decl(json::Tag<ClockWindow>) {
  static const json::Record r =
      json::record<ClockWindow>("ClockWindow", "A window of the day in a calendar's time zone.")
          .field("start", &ClockWindow::start, "Start, `HH:MM`.")
          .field("end", &ClockWindow::end, "End, `HH:MM`.");
  return r;
}

// Keys are literals apart from the member names: trade_date is written as tradeDate and
// early_close as earlyClose. Renaming a member leaves the JSON as it is, while changing a literal
// changes it for its readers. Both segments and rth build on the SessionWindow record.
const json::Record& json_decl(json::Tag<TradingSession>) {
  static const json::Record r =
      json::record<TradingSession>("TradingSession", "One trading session (one trade date) of a calendar.")
          .field("calendar", &TradingSession::calendar, "The calendar this session belongs to.")
          .field("tradeDate", &TradingSession::trade_date,
                 "The trade date (CME session date for futures; UTC date for crypto).")
          .field("open", &TradingSession::open,
                 "First tradable instant (pre-market open for equities, Globex open for futures).")
          .field("close", &TradingSession::close, "End of the session (exclusive).")
          .field("segments", &TradingSession::segments, "Tradable windows inside `[open, close)`, in order.")
          .field("rth", &TradingSession::rth, "The regular (cash) session, if the calendar has one.")
          .field("earlyClose", &TradingSession::early_close, "True on scheduled early-close days.");
  return r;
}

// A Globex day shows why opensDayBefore is needed: it opens at 18:00 and closes at 17:00, which
// reads backwards unless the opening is known to fall on the evening before. Here rth is a
// ClockWindow, not the SessionWindow that TradingSession uses.
const json::Record& json_decl(json::Tag<SessionHours>) {
  static const json::Record r =
      json::record<SessionHours>("SessionHours", "When a calendar's market trades.")
          .field("calendar", &SessionHours::calendar, "The calendar.")
          .field("market", &SessionHours::market, "The market these hours are for, in words (`NYMEX energy`).")
          .field("tz", &SessionHours::tz, "IANA time zone of the times below.")
          .field("days", &SessionHours::days, "The days it opens, in words (`Sun\u2013Fri`).")
          .field("opens", &SessionHours::opens, "When it opens, `HH:MM`.")
          .field("opensDayBefore", &SessionHours::opens_day_before,
                 "True when it opens the evening before the trade date (CME Globex).")
          .field("closes", &SessionHours::closes, "When it closes on the trade date, `HH:MM`.")
          .field("rth", &SessionHours::rth,
                 "The regular session (RTH), `HH:MM` to `HH:MM`, when the market has one apart from its whole "
                 "session.");
  return r;
}

// The halt is a full timestamp, so it compares directly with a session's open and close.
const json::Record& json_decl(json::Tag<MarketHoliday>) {
  static const json::Record r =
      json::record<MarketHoliday>("MarketHoliday", "A weekday on which a calendar has no session of its own.")
          .field("date", &MarketHoliday::date, "The day.")
          .field("name", &MarketHoliday::name, "The holiday.")
          .field("halt", &MarketHoliday::halt,
                 "When trading that day stops, for a market that trades part of it; those hours count toward the "
                 "next\ntrade date. Empty when it is closed all day.");
  return r;
}

}  // namespace corvane::core
