#pragma once
// Noting which trade dates a series has touched, so that the saved-prints registry can follow
// each day. The caller holds the series' map exclusively while this runs.
#include <string>
#include <string_view>

#include "core/bar_buckets.hpp"
#include "core/session_calendar.hpp"

namespace corvane::core {

// The key of one day of one series.
struct TradeDayKey {
  std::string source;
  std::string instrument;
  CalendarDate date;
  friend auto operator<=>(const TradeDayKey&, const TradeDayKey&) = default;
  friend bool operator==(const TradeDayKey&, const TradeDayKey&) = default;
};

// The day registry of a series: where it comes from, which instrument, on which calendar.
struct SeriesDays {
  std::string source;
  std::string instrument;
  SessionCalendar calendar = SessionCalendar::cme_globex;
};

// Inserts, for each trade date that [from, to) touches and that `days` does not hold yet, the
// state `day_state(key)` gives (the saved-prints registry's shared state of that day). Keys
// already present stay as they are. Nothing happens without a registry.
template <class Map, class DayState>
void note_trade_days_of_span(const SeriesDays* registry, Map& days, Timestamp from, Timestamp to,
                             DayState&& day_state) {
  if (registry == nullptr) return;
  for (const auto& piece : trade_date_pieces(registry->calendar, from, to)) {
    TradeDayKey key{registry->source, registry->instrument, piece.trade_date};
    if (days.find(key) != days.end()) continue;
    auto state = day_state(key);
    days.emplace(std::move(key), std::move(state));
  }
}

}  // namespace corvane::core
