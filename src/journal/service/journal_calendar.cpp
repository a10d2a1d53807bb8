// journal.get_calendar: each trade date of a range measured, the journaled days and the
// run of journaled trading days up to today.
#include <algorithm>
#include <map>
#include <set>

#include <date/tz.h>
#include <fmt/format.h>

#include "journal/service/journal_service.hpp"
#include "journal/stats/compute_stats.hpp"

namespace corvane::journal {

// Builds the calendar by grouping filtered trades by trade date, merging in journaled days and
// measuring each date. The current day is the UTC clock shifted into the journal's zone, and it
// sets both the default range and the end of the streak. Journaled days are copied under the lock,
// and the measuring runs after its release.
core::CalendarDate local_date_of(std::int64_t utc_ns, const core::ExchangeTz& zone) {
  // Rounds down before 1970 as well: -1 ns becomes second -1, where plain division would give 0
  // and the wrong day.
  const std::int64_t secs = utc_ns >= 0 ? utc_ns / 1'000'000'000 : -((-utc_ns + 999'999'999) / 1'000'000'000);
  const date::sys_seconds at{std::chrono::seconds{secs}};
  const auto info = zone.zone().get_info(at);
  const date::sys_seconds local = at + info.offset;
  return core::CalendarDate(date::year_month_day(date::floor<date::days>(local)));
}

core::CalendarDate JournalService::today() const { return local_date_of(wall_->utc_now().ns, zone_.get()); }

CalendarOutput JournalService::get_calendar(const GetCalendarInput& input, core::CalendarDate today) {
  CalendarOutput out;
  out.from = input.from.value_or(core::CalendarDate(today.ymd.year() / today.ymd.month() / date::day{1}));
  // The default end is the last day of the month of from, not of today.
  out.to = input.to.value_or(core::CalendarDate(date::year_month_day{
      date::sys_days{out.from.ymd.year() / out.from.ymd.month() / date::last}}));

  TradeFilter filter = input.filter.value_or(TradeFilter{});
  filter.from = out.from;
  filter.to = out.to;
  // A reversed range selects no trades but still carries the full list, which the streak needs.
  const TradeSelection selection = out.from <= out.to ? filtered_trades(filter) : TradeSelection{journal_trades(), {}};
  const auto& list = *selection.trades;

  std::map<core::CalendarDate, TradeRefs> by_date;
  TradeRefs kept;
  for (const std::size_t i : selection.positions) {
    by_date[list[i].trade_date].push_back(&list[i]);
    kept.push_back(&list[i]);
  }
  std::set<core::CalendarDate> journaled;
  {
    std::shared_lock lock(mutex_);
    for (const auto& text : state_.journaled_days)
      if (const auto d = core::CalendarDate::parse(text)) journaled.insert(*d);
  }
  std::set<core::CalendarDate> dates;
  for (const auto& [d, _] : by_date) dates.insert(d);
  // Adds journaled days without trades, which get empty stats.
  if (out.from <= out.to)
    for (auto it = journaled.lower_bound(out.from); it != journaled.end() && *it <= out.to; ++it) dates.insert(*it);
  static const TradeRefs kNone;
  for (const auto d : dates) {
    const auto found = by_date.find(d);
    const TradeRefs& trades = found == by_date.end() ? kNone : found->second;
    CalendarDay day;
    day.date = d;
    day.stats = Bucket::from_trades(d.to_string(), day_label(d), trades);
    day.journaled = journaled.contains(d);
    for (const auto* t : trades)
      if (t->status == TradeStatus::closed && !t->reviewed) ++day.unreviewed;
    out.days.push_back(std::move(day));
  }
  out.total = Bucket::from_trades("range", "Range", kept);

  // The streak reads the whole journal, whatever the filter and the range.
  std::set<core::CalendarDate> traded;
  for (const auto& t : list)
    if (t.trade_date <= today) traded.insert(t.trade_date);
  if (!journaled.empty())
    for (auto it = traded.rbegin(); it != traded.rend() && journaled.contains(*it); ++it) ++out.journal_streak;
  return out;
}

}  // namespace corvane::journal
