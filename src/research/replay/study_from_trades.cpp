// The study of journaled trades and its replay script.
#include "research/replay/study_from_trades.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "core/decimal.hpp"
#include "core/instrument.hpp"
#include "core/unicode_space.hpp"

namespace corvane::research {

namespace {

constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::int64_t kDay = 86'400 * kSecond;

// Integer division in C++ rounds toward zero, which would put instants just before 1970 in the bar
// that starts at the epoch. This rounds down instead: -1 by 60 gives -1, not 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The limits are exclusive: a span of exactly 46 days already gets 5-minute bars, and one of
// exactly 221 days gets 15-minute bars.
core::Timeframe timeframe_for(std::int64_t span) {
  if (span < 46 * kDay) return core::Timeframe{1, core::TimeUnit::minutes};
  if (span < 221 * kDay) return core::Timeframe{5, core::TimeUnit::minutes};
  return core::Timeframe{15, core::TimeUnit::minutes};
}

std::string plural(std::size_t n) { return n == 1 ? "" : "s"; }

// Closes the TRADES array that trades_script() opens, then turns the rows into targets. barOf
// finds the last bar opening at or before t, or -1. Each change is written one bar ahead of the
// bar it takes effect in, so a trade entering in bar 0 is skipped, as is one whose two times land
// on the same bar. A trade of 2 entering in bar 5 and leaving in bar 8 gives a target of 2 at bar
// 4, 0 at bar 7 and NaN elsewhere. Overlapping trades add up in held.
constexpr std::string_view kScriptTail =
    "];\n"
    "\n"
    "function barOf(time, t) {\n"
    "  let lo = 0;\n"
    "  let hi = time.length - 1;\n"
    "  let at = -1;\n"
    "  while (lo <= hi) {\n"
    "    const mid = (lo + hi) >> 1;\n"
    "    if (time[mid] <= t) {\n"
    "      at = mid;\n"
    "      lo = mid + 1;\n"
    "    } else {\n"
    "      hi = mid - 1;\n"
    "    }\n"
    "  }\n"
    "  return at;\n"
    "}\n"
    "\n"
    "export function positions(bars) {\n"
    "  const change = new Float64Array(bars.length);\n"
    "  for (const [open, close, qty] of TRADES) {\n"
    "    const entry = barOf(bars.time, open);\n"
    "    const exit = barOf(bars.time, close);\n"
    "    if (entry < 1 || exit <= entry) continue;\n"
    "    change[entry - 1] += qty;\n"
    "    change[exit - 1] -= qty;\n"
    "  }\n"
    "  const position = new Float64Array(bars.length).fill(NaN);\n"
    "  let held = 0;\n"
    "  for (let i = 0; i < bars.length; i++) {\n"
    "    if (change[i] === 0) continue;\n"
    "    held += change[i];\n"
    "    position[i] = held;\n"
    "  }\n"
    "  return position;\n"
    "}\n";

}  // namespace

std::pair<std::vector<ReplayTrade>, std::vector<ReplayTrade>> split_inside_one_bar(std::span<const ReplayTrade> trades,
                                                                                   const core::Timeframe& tf) {
  const std::int64_t length = static_cast<std::int64_t>(tf.seconds().value_or(60)) * kSecond;
  std::pair<std::vector<ReplayTrade>, std::vector<ReplayTrade>> out;
  for (const ReplayTrade& t : trades) {
    // Compares bar numbers, not durations: on 5-minute bars 10:04:59 to 10:05:00 spans two bars,
    // while 10:00:00 to 10:04:59 stays inside one.
    const bool inside = floor_div(t.opened_at.ns, length) == floor_div(t.closed_at.ns, length);
    (inside ? out.second : out.first).push_back(t);
  }
  return out;
}

std::string trades_script(std::span<const ReplayTrade> trades) {
  std::string code = "export const strategy = { inputs: {} };\n\nconst TRADES = [\n";
  for (const ReplayTrade& t : trades) {
    // The sign carries the side, so the script adds at the entry and subtracts at the exit without
    // a separate case for shorts.
    const double qty = t.side == core::Side::buy ? t.qty : -t.qty;
    // Rounding down to whole seconds never moves a time into an earlier bar, because bars start on
    // whole seconds.
    code += fmt::format("  [{}, {}, {}],\n", floor_div(t.opened_at.ns, kSecond), floor_div(t.closed_at.ns, kSecond),
                        core::f64_plain_text(qty));
  }
  code += kScriptTail;
  return code;
}

// Narrows the trades twice: first to one instrument, then to those that bars can tell apart. The
// first set decides the timeframe and the date range; only the second reaches the script.
std::expected<Study, std::string> study_from_trades(const StudyTradesInput& input) {
  std::map<std::string, std::vector<ReplayTrade>> groups;  // byte order of the instrument text
  // A trade whose exit is not after its entry is dropped here, equal times included, and is
  // counted in the notes with those left out.
  for (const ReplayTrade& t : input.trades)
    if (t.opened_at < t.closed_at) groups[t.instrument.str()].push_back(t);
  if (groups.empty()) return std::unexpected(std::string("there are no closed trades to study"));
  auto chosen = groups.begin();
  for (auto it = groups.begin(); it != groups.end(); ++it)
    if (it->second.size() >= chosen->second.size()) chosen = it;  // a tie goes to the later text
  std::vector<ReplayTrade> group = std::move(chosen->second);
  // From here front() is the earliest entry, and trades with equal entries keep their input order.
  std::ranges::stable_sort(group, {}, &ReplayTrade::opened_at);

  const core::Timestamp first_entry = group.front().opened_at;
  core::Timestamp last_exit = group.front().closed_at;
  // The order is by entry, so the latest exit can belong to any trade, even the first.
  for (const ReplayTrade& t : group) last_exit = std::max(last_exit, t.closed_at);
  const core::Timeframe tf = timeframe_for(last_exit.ns - first_entry.ns);
  // The timeframe has to be chosen first, since it decides what is inside one bar: 10:01 to 10:03
  // is replayed on 1-minute bars but left out on 5-minute ones.
  auto [replayed, inside] = split_inside_one_bar(group, tf);
  if (replayed.empty())
    return std::unexpected(fmt::format(
        "every trade opened and closed inside one {} bar: there is nothing for bars to replay", tf.to_string()));

  const core::InstrumentId& instrument = group.front().instrument;
  core::Timestamp replayed_exit = replayed.front().closed_at;
  for (const ReplayTrade& t : replayed) replayed_exit = std::max(replayed_exit, t.closed_at);

  Study s;
  s.name = std::string(core::trim_unicode_space(input.name));
  s.family = "journal/" + std::string(instrument.symbol());
  // A hypothesis of nothing but white space counts as none; any other is kept untrimmed, unlike
  // the name.
  const bool given = input.hypothesis && !core::trim_unicode_space(*input.hypothesis).empty();
  s.hypothesis = given ? *input.hypothesis
                       : fmt::format("These {} journaled trades make money after costs, and more than the same trades "
                                     "placed at random bars.",
                                     replayed.size());
  std::string notes = fmt::format(
      "Replays {} journaled trades of {}, {} to {}, on {} bars: each enters at the open of the bar its entry fell in "
      "and exits at the open of the bar its exit fell in, so its prices differ from the fills by up to a bar. The "
      "placebo places the same trades at random bars.",
      replayed.size(), instrument.str(), core::utc_date(replayed.front().opened_at).to_string(),
      core::utc_date(replayed_exit).to_string(), tf.to_string());
  // Cannot wrap below zero, as the group is drawn from the input. With 10 trades given, 7 in the
  // group and 2 of those inside one bar, the notes report 5 replayed, 3 left out here and 2 below.
  if (const std::size_t other = input.trades.size() - group.size(); other > 0)
    notes += fmt::format(" Left out: {} trade{} still open or on other instruments.", other, plural(other));
  if (!inside.empty())
    notes += fmt::format(" Left out: {} trade{} that opened and closed inside one bar.", inside.size(),
                         plural(inside.size()));
  s.notes = std::move(notes);
  s.data.instrument = instrument;
  s.data.tf = tf;
  // A day of margin on each side: the script needs a bar before the first entry to write its
  // target on.
  s.data.from = core::Timestamp{first_entry.ns - kDay};
  s.data.to = core::Timestamp{last_exit.ns + kDay};
  s.strategy = ScriptStrategy{trades_script(replayed), {}, 0};
  s.execution = Execution{};
  s.gates = Gates{};
  s.placebo_runs = 100;
  s.state = ExperimentState::draft;
  s.generation = 1;
  return s;
}

}  // namespace corvane::research
