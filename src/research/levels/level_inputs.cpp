/*
 * Turns level names into per-bar columns of values and as-of times, with a coverage record per
 * input. Vendor levels go through `load_level_inputs`: a name is resolved to one stored series,
 * its observations are aligned to the bars, and sessions that some input does not cover are cut
 * from the bars and columns together. Initial-balance lines go through `initial_balance_inputs`,
 * which measures them from the bars and cuts nothing. Both paths hold a value back until it was
 * known at a bar's open, and mark a missing one with NaN. Bars have to arrive in time order, with
 * those of a session adjacent.
 */
#include "research/levels/level_inputs.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/calendar.hpp"
#include "core/opening_range.hpp"
#include "core/unicode_space.hpp"
#include "research/levels/input_names.hpp"

namespace corvane::research {

namespace {

// Stands for "no value at this bar". NaN compares unequal to everything, itself included, so test
// for it with `std::isnan`.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::int64_t kMinuteNs = 60'000'000'000;

std::string history_unreadable(const store::StoreError& error) {
  return "the level history could not be read: " + error.to_string();
}

std::string series_list(std::span<const store::LevelSeriesRow> series) {
  std::vector<std::string> items;
  items.reserve(series.size());
  for (const auto& s : series) items.push_back(store::format_level_name(s) + "@" + s.instrument);
  return fmt::format("{}", fmt::join(items, ", "));
}

// A double holds present-day epoch seconds to roughly a quarter of a microsecond, so the result
// suits display and comparison of times but cannot restore the exact nanoseconds.
double seconds(std::int64_t ns) { return static_cast<double>(ns) / 1e9; }

// The level of `ib` a line names, in exact decimals, as a float; NaN when a step leaves
// the decimal range.
double level_value(const core::RangeOfBars& ib, std::string_view level) {
  // 5 with one decimal place, which is exactly 0.5; the extensions stay in decimals until the
  // final `to_f64`.
  const core::ExactDecimal half = core::ExactDecimal::from_scaled(5, 1);
  const core::ExactDecimal one(1);
  // Stays empty when the arithmetic fails or no branch matches. A name added to
  // `kInitialBalanceLevels` therefore needs a branch here too, or its whole column would be NaN.
  std::optional<core::Price> p;
  if (level == "high") p = ib.high;
  else if (level == "low") p = ib.low;
  else if (level == "mid") p = ib.mid();
  else if (level == "high50") p = ib.extend_up(half);
  else if (level == "low50") p = ib.extend_down(half);
  else if (level == "high100") p = ib.extend_up(one);
  else if (level == "low100") p = ib.extend_down(one);
  return p ? p->to_f64() : kNaN;
}

}  // namespace

// The date is the New York one, so 02:00 UTC on 3 January gives 2 January.
std::string new_york_date_text(core::Timestamp t) {
  return core::local_date_time(core::new_york_zone(), t).date.to_string();
}

std::string level_history_note(const store::LevelsRepo& levels) {
  std::string first = "Nothing has been recorded yet: Corvane records a provider's levels as they arrive, while a chart "
                      "shows an instrument it covers.";
  if (auto rows = levels.recordings(); rows && !rows->empty()) {
    std::vector<std::string> items;
    items.reserve(rows->size());
    for (const auto& row : *rows) items.push_back(new_york_date_text(core::Timestamp{row.first_at}) + " for " + row.vendor);
    first = fmt::format("Recording began {}.", fmt::join(items, ", "));
  }
  return first +
         " Earlier history can be imported from a file (intel.preview_file, intel.import_level_history) or backfilled "
         "from a vendor whose plan includes it (intel.backfill_level_history).";
}

// Walks bars and observations once, side by side, so `opens` must ascend and `observations` must
// ascend by `known_at`. Take bars opening at 100, 200 and 300, and observations known at 90 (as of
// 80), 150 (as of 70) and 200 (as of 190). Bar 100 gets the first; the second is older than the
// one standing and is passed over; bar 200 gets the third, and bar 300 carries it on.
void align_level_values(std::span<const core::Timestamp> opens, std::span<const store::LevelObservationRow> observations,
                        LevelInputSeries& out) {
  out.values.assign(opens.size(), kNaN);
  out.as_of.assign(opens.size(), kNaN);
  const store::LevelObservationRow* standing = nullptr;
  std::size_t next = 0;
  for (std::size_t i = 0; i < opens.size(); ++i) {
    // `<=` admits a value known exactly at the open, and nothing later, so a bar does not see its
    // own future. On equal `as_of` the later arrival wins, which lets a correction replace the
    // value it corrects.
    for (; next < observations.size() && observations[next].known_at <= opens[i].ns; ++next)
      if (standing == nullptr || observations[next].as_of >= standing->as_of) standing = &observations[next];
    if (standing == nullptr) continue;
    // An observation without a value still becomes the standing one: the bar shows NaN with a real
    // as-of time, and the older level does not reappear.
    out.values[i] = standing->value.value_or(kNaN);
    out.as_of[i] = seconds(standing->as_of);
  }
}

// Succeeds when exactly one series matches. Several matches are refused with their full names,
// because picking one would silently decide what the study runs on.
std::expected<store::LevelSeriesRow, std::string> resolve_level_input(const store::LevelsRepo& levels,
                                                                      std::string_view name,
                                                                      std::span<const std::string> instruments) {
  auto parsed = store::parse_level_name(name);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  auto found = levels.find_series(*parsed, instruments);  // the name's own "@" instrument first
  if (!found) return std::unexpected(history_unreadable(found.error()));
  if (found->size() == 1) return std::move(found->front());
  if (found->size() > 1)
    return std::unexpected(fmt::format("{} names more than one series: {}. Name one (vendor.package.level, @INSTRUMENT).",
                                       name, series_list(*found)));
  std::string stored_as;
  // Looks for the same vendor and level under other packages or instruments, to add a hint to the
  // refusal. If this listing fails, the hint is left out and the refusal still goes back.
  if (auto all = levels.list_series()) {
    std::vector<store::LevelSeriesRow> same;
    for (auto& s : *all)
      if (s.vendor_key == parsed->vendor && s.level == parsed->level) same.push_back(std::move(s));
    if (!same.empty()) stored_as = fmt::format(" It is stored as {} (name one with @).", series_list(same));
  }
  return std::unexpected(fmt::format("There is no level history of {} on {} yet, so this study cannot run on it.{} {}",
                                     name, fmt::join(instruments, " or "), stored_as, level_history_note(levels)));
}

// Takes `bars` by value and consumes it. `session_index` must not decrease, and `session_days`
// needs an entry per session, since both are indexed without checks below. One name that fails to
// resolve or read fails the whole load.
std::expected<LoadedLevels, std::string> load_level_inputs(const store::LevelsRepo& levels,
                                                           std::span<const std::string> names,
                                                           std::span<const std::string> instruments, BarColumns bars,
                                                           const core::Timeframe& tf) {
  LoadedLevels out;
  // Also keeps the `front()` and `back()` calls below off empty columns. The bars pass through
  // uncut and the coverage keeps its zero counts.
  if (names.empty() || bars.size() == 0) {
    out.bars = std::move(bars);
    return out;
  }
  // At least 1 ns, so that a session of a single bar has a non-empty half-open span.
  const std::int64_t dur = std::max<std::int64_t>(bar_length_ns(tf), 1);
  const std::int64_t from = bars.times.front().ns;
  const std::int64_t to = bars.times.back().ns + dur;
  const std::size_t k = bars.session_index.back() + 1;

  // Each session's span: [earliest open, latest open + dur).
  std::vector<std::pair<std::int64_t, std::int64_t>> spans(k, {std::numeric_limits<std::int64_t>::max(),
                                                               std::numeric_limits<std::int64_t>::min()});
  for (std::size_t i = 0; i < bars.size(); ++i) {
    auto& [start, end] = spans[bars.session_index[i]];
    start = std::min(start, bars.times[i].ns);
    end = std::max(end, bars.times[i].ns + dur);
  }
  // Sessions follow one another along the bars, so their spans ascend and never overlap.
  const auto session_of = [&](std::int64_t t) -> std::optional<std::size_t> {
    // Finds the first session starting after `t`, steps back one, then checks that session's end.
    // With spans [0, 100) and [200, 300), 200 lands in session 1, while 150 steps back to session
    // 0, lies past its end and belongs to none.
    const auto after = std::ranges::upper_bound(spans, t, {}, [](const auto& span) { return span.first; });
    if (after == spans.begin()) return std::nullopt;
    const auto s = static_cast<std::size_t>(after - spans.begin()) - 1;
    if (t < spans[s].second) return s;
    return std::nullopt;
  };

  std::vector<bool> covered_by_all(k, true);
  std::vector<std::string> seen;
  std::vector<LevelInputSeries> series;
  for (const std::string& written : names) {
    const std::string name(core::trim_unicode_space(written));
    // Duplicates are found on the trimmed name, with letter case kept, so a repeated input adds
    // one column and one coverage record.
    if (std::ranges::find(seen, name) != seen.end()) continue;
    seen.push_back(name);
    auto found = resolve_level_input(levels, written, instruments);
    if (!found) return std::unexpected(std::move(found.error()));
    auto observations = levels.observations_as_known(found->series_id, from, to);
    if (!observations) return std::unexpected(history_unreadable(observations.error()));

    LevelInputSeries input{name, {}, {}};
    // Aligned against the full bars, before any cut, so a value that became known in a session
    // dropped later can still stand at the next kept bar.
    align_level_values(bars.times, *observations, input);

    std::vector<bool> covered(k, false);
    const store::LevelObservationRow* first_in = nullptr;
    const store::LevelObservationRow* last_in = nullptr;
    for (const auto& o : *observations) {
      // Coverage asks whether an observation became known during the session. A value merely
      // carried over from an earlier session does not cover it, nor does one that arrived in the
      // gap between two sessions.
      if (auto s = session_of(o.known_at)) covered[*s] = true;
      if (o.known_at >= from && o.known_at < to) {
        if (first_in == nullptr) first_in = &o;
        last_in = &o;
      }
    }
    LevelInputCoverage record;
    record.name = name;
    record.series = store::format_level_name(*found);
    record.vendor = found->vendor;
    record.label = found->label;
    record.instrument = found->instrument;
    record.basis = found->basis;
    if (first_in != nullptr) {
      record.first_date = new_york_date_text(core::Timestamp{first_in->as_of});
      record.last_date = new_york_date_text(core::Timestamp{last_in->as_of});
    }
    record.sessions = static_cast<std::uint32_t>(std::ranges::count(covered, true));
    // Intersects the inputs: if one covers sessions 0 and 1 and another 1 and 2, session 1 alone
    // remains.
    for (std::size_t s = 0; s < k; ++s) covered_by_all[s] = covered_by_all[s] && covered[s];
    out.coverage.inputs.push_back(std::move(record));
    series.push_back(std::move(input));
  }

  // Closes the gaps in the numbering: with sessions 0, 2 and 3 kept out of four, they become 0, 1
  // and 2. The dropped session's slot stays 0 but is not read, as its bars are skipped.
  std::vector<std::uint32_t> renumbered(k, 0);
  std::vector<std::string> used_days;
  for (std::size_t s = 0; s < k; ++s) {
    if (covered_by_all[s]) {
      renumbered[s] = static_cast<std::uint32_t>(used_days.size());
      used_days.push_back(bars.session_days[s]);
    } else if (out.coverage.excluded_dates.size() < kExcludedDatesListed) {
      out.coverage.excluded_dates.push_back(bars.session_days[s]);
    }
  }
  // An empty cut is refused with the date range of each input, which shows where the histories
  // fail to meet. Past this point `used_days` has a first and a last entry.
  if (used_days.empty()) {
    std::vector<std::string> summaries;
    for (const auto& input : out.coverage.inputs) {
      if (input.first_date && input.last_date)
        summaries.push_back(fmt::format("{} has values from {} to {}", input.name, *input.first_date, *input.last_date));
      else
        summaries.push_back(input.name + " has no values in these dates");
    }
    return std::unexpected(fmt::format(
        "No session of {} sessions in the study's range has history of every level input ({}), so it cannot run: "
        "nothing is filled in. {}",
        k, fmt::join(summaries, "; "), level_history_note(levels)));
  }

  BarColumns& cut = out.bars;
  // One test decides for the bars and for the level columns, which keeps index i of every column
  // on the same bar after the cut. It reads the old session numbers, so `bars.session_index` must
  // stay intact until the last use.
  const auto keep = [&](std::size_t i) { return covered_by_all[bars.session_index[i]]; };
  // Buy volumes are copied when there is one per bar; otherwise the column stays empty, since a
  // partial one would shift against the bars.
  const bool has_buy = bars.buy_volumes.size() == bars.size();
  for (std::size_t i = 0; i < bars.size(); ++i) {
    if (!keep(i)) continue;
    cut.times.push_back(bars.times[i]);
    cut.opens.push_back(bars.opens[i]);
    cut.highs.push_back(bars.highs[i]);
    cut.lows.push_back(bars.lows[i]);
    cut.closes.push_back(bars.closes[i]);
    cut.volumes.push_back(bars.volumes[i]);
    if (has_buy) cut.buy_volumes.push_back(bars.buy_volumes[i]);
    cut.session_index.push_back(renumbered[bars.session_index[i]]);
  }
  cut.session_days = used_days;
  cut.level_inputs = std::move(bars.level_inputs);
  for (LevelInputSeries& input : series) {
    LevelInputSeries kept{std::move(input.name), {}, {}};
    for (std::size_t i = 0; i < bars.size(); ++i) {
      if (!keep(i)) continue;
      kept.values.push_back(input.values[i]);
      kept.as_of.push_back(input.as_of[i]);
    }
    cut.level_inputs.push_back(std::move(kept));
  }
  out.coverage.sessions_read = static_cast<std::uint32_t>(k);
  out.coverage.sessions_used = static_cast<std::uint32_t>(used_days.size());
  out.coverage.used_from = used_days.front();
  out.coverage.used_to = used_days.back();
  return out;
}

// Dates without a balance keep their bars and show NaN. The output columns have the length of
// `bars`, index for index.
std::expected<InitialBalanceInputs, std::string> initial_balance_inputs(std::span<const std::string> lines,
                                                                        std::span<const core::Bar> bars,
                                                                        core::SessionCalendar calendar,
                                                                        const core::Timeframe& tf,
                                                                        std::uint32_t minutes,
                                                                        std::string_view instrument) {
  const std::int64_t dur = std::max<std::int64_t>(bar_length_ns(tf), 1);
  // Each bar's trade date, and each date's initial balance (bars of a date are adjacent).
  std::vector<std::optional<std::size_t>> balance_of(bars.size());
  std::vector<core::RangeOfBars> balances;
  std::vector<core::CalendarDate> balance_dates;
  // Handles one trade date per round, `i` to `end`. A date whose bars were not adjacent would be
  // measured as two separate balances.
  for (std::size_t i = 0; i < bars.size();) {
    const core::CalendarDate date = core::trade_date(calendar, bars[i].t);
    std::size_t end = i + 1;
    while (end < bars.size() && core::trade_date(calendar, bars[end].t) == date) ++end;
    const auto session = core::session(calendar, date);
    if (session && session->rth) {
      const core::Timestamp start = session->rth->start;
      const core::Timestamp cap{start.ns + static_cast<std::int64_t>(minutes) * kMinuteNs};
      // The window stops at the regular close when that comes first: 60 minutes asked of a
      // 45-minute session gives 45.
      const core::Timestamp close = std::min(cap, session->rth->end);
      auto ib = core::opening_range_of_bars(*session, start, close, minutes, bars.subspan(i, end - i), dur,
                                            core::Timestamp{std::numeric_limits<std::int64_t>::max()});
      if (ib) {
        // `balances.size()` is read before the push, so it is the index the new balance is about
        // to take. Swapping the two steps would point the bars one past it.
        for (std::size_t j = i; j < end; ++j) balance_of[j] = balances.size();
        balances.push_back(*ib);
        balance_dates.push_back(date);
      }
    }
    i = end;
  }
  if (balances.empty())
    return std::unexpected(fmt::format("no session in range has an initial balance: it needs a market with a regular "
                                       "session and bars of at most {} minutes, not {}",
                                       minutes, tf.to_string()));

  InitialBalanceInputs out;
  for (const std::string& line : lines) {
    auto level = parse_initial_balance_line(line);
    if (!level) return std::unexpected(std::move(level.error()));
    const std::string name(core::trim_unicode_space(line));
    LevelInputSeries series{name, std::vector<double>(bars.size(), kNaN), std::vector<double>(bars.size(), kNaN)};
    std::vector<double> values;
    values.reserve(balances.size());
    // Computed once per balance and then shared by the bars of that date, which spares the decimal
    // arithmetic on each bar.
    for (const auto& ib : balances) values.push_back(level_value(ib, *level));
    for (std::size_t i = 0; i < bars.size(); ++i) {
      if (!balance_of[i]) continue;
      const core::RangeOfBars& ib = balances[*balance_of[i]];
      // The balance is unknown until its window has ended. With an end at 10:30 and 5-minute bars,
      // the 10:25 bar keeps NaN and the 10:30 bar is the first to show the level. The value then
      // holds for the rest of its trade date and does not run into the next.
      if (bars[i].t < ib.end) continue;
      series.values[i] = values[*balance_of[i]];
      series.as_of[i] = seconds(ib.end.ns);
    }
    LevelInputCoverage record;
    record.name = name;
    record.series = fmt::format("corvane.ib.{} ({} min)", *level, minutes);
    record.vendor = "Corvane";
    record.label = fmt::format("Initial balance {}, {} minutes from the RTH open", *level, minutes);
    record.instrument = std::string(instrument);
    record.first_date = balance_dates.front().to_string();
    record.last_date = balance_dates.back().to_string();
    // Counts the dates that have a balance, so the figure is the same for each line.
    record.sessions = static_cast<std::uint32_t>(balances.size());
    out.series.push_back(std::move(series));
    out.coverage.push_back(std::move(record));
  }
  return out;
}

}  // namespace corvane::research
