#pragma once
// A saved trade date loaded for replay: its prints, the one-minute bars stored
// around them, how far the stored bars before it reach, and the pin that keeps
// the date from being pruned while the day lives. Also the pure pieces of
// opening one (where the stored bars start, which minutes the prints cover,
// the earlier-bars summary, the default start) and the exchange contract a
// live instrument names as of today.
//
// Threading: load_replay_day blocks on the tick store (run it on the blocking
// pool); a built ReplayDay is immutable and shared read-only; the rest is pure.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/bars.hpp"
#include "async/clock.hpp"
#include "core/instrument.hpp"
#include "core/session_calendar.hpp"
#include "market/hub/print_saver.hpp"
#include "market/io/replay_records.hpp"
#include "market/market_error.hpp"
#include "market/provider.hpp"
#include "market/saved_series.hpp"

namespace corvane::market {

// The exchange contract the instrument names, a one-digit contract year read
// against the current UTC year; none when it names none.
std::optional<core::ExchangeContract> contract_as_of_today(const core::Instrument& instrument,
                                                           const async::Clock& clock = *async::system_clock());

inline constexpr std::int64_t kReplayMinuteNs = 60'000'000'000;

// Where the stored bars read for a day whose saved prints begin at `t` start:
// `t` floored to its minute on the calendar's bar grid, or the open of the
// trade date's session when that is earlier.
std::int64_t earlier_bars_start(core::SessionCalendar calendar, core::CalendarDate trade_date, std::int64_t t);

// The bars whose minute [t, t + 60 s) overlaps none of the spans, in order.
std::vector<core::Bar> drop_covered_minutes(std::vector<core::Bar> bars, const std::vector<TimeSpan>& spans);

// How far the stored bars (their covered spans, start order) reach back from
// `t` over the window from the previous trade date's session open: the newest
// stretch holding a whole trading minute with no bar is a gap.
EarlierBars latest_uncovered_stretch(core::SessionCalendar calendar, core::CalendarDate trade_date, std::int64_t t,
                                     const std::vector<TimeSpan>& covered);

// What the tick store holds of one saved date.
struct LoadedReplayDay {
  std::vector<StoredPrint> prints;  // time order
  std::vector<TimeSpan> spans;      // the date's covered spans, start order
  std::optional<SavedContract> contract;
};

// The saved date of a series. Invalid request "no saved trades of <contract>
// on <date>" when nothing of it is saved; unavailable with the store's text
// when the store fails.
MarketResult<LoadedReplayDay> load_replay_day(const store::TickStore& ticks, const SeriesKey& key,
                                              core::CalendarDate trade_date);

struct ReplayDay {
  core::ContractSpec spec;      // the saved contract's description
  core::Instrument instrument;  // the saved contract (NQZ6.CME)
  std::vector<StoredPrint> prints;      // time order
  std::vector<core::Bar> stored_bars;   // one-minute bars of the session the prints do not cover
  std::vector<TimeSpan> spans;          // the saved spans, start order
  std::int64_t from = 0;                // start of the first saved span
  std::int64_t to = 0;                  // end of the last saved span, exclusive
  core::CalendarDate trade_date;
  std::string source;    // the connection that served the prints
  std::string contract;  // the saved contract's id text
  core::SessionCalendar calendar = core::SessionCalendar::cme_globex;
  std::shared_ptr<const store::BarStore> bar_store;  // for the bars before the day
  EarlierBars earlier = EarlierMissing{};
  DayPin pin;

  // The number of prints with a time below t (binary search).
  std::size_t prints_before(std::int64_t t) const;
};

// When a replay starts without a time given: the open of the trade date's
// regular session when the saved prints hold it, else `from`.
std::int64_t replay_default_start(const ReplayDay& day);

}  // namespace corvane::market
