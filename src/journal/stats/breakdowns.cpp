// The eighteen breakdowns of the closed trades and the rows per symbol and month.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <compare>
#include <limits>
#include <map>
#include <string_view>

#include <date/tz.h>
#include <fmt/format.h>

#include "journal/stats/compute_stats.hpp"

namespace corvane::journal {

using stats_detail::to_cents;

namespace {

constexpr const char* kWeekdays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

unsigned iso_weekday(core::CalendarDate d) { return date::weekday{d.days()}.iso_encoding(); }  // Mon = 1

std::string shortest(double x) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, x);
  return std::string(buf, r.ptr);
}

// Buckets of an ordered map of groups, in map order.
template <class Map, class KeyLabel>
std::vector<Bucket> measured(const Map& groups, KeyLabel&& key_label) {
  std::vector<Bucket> out;
  out.reserve(groups.size());
  for (const auto& [group, trades] : groups) {
    auto [key, label] = key_label(group);
    out.push_back(Bucket::from_trades(std::move(key), std::move(label), trades));
  }
  return out;
}

void net_descending(std::vector<Bucket>& buckets) {
  std::stable_sort(buckets.begin(), buckets.end(),
                   [](const Bucket& a, const Bucket& b) { return std::strong_order(a.net, b.net) > 0; });
}

struct Range {
  const char* key;
  double from, to;
  const char* label;
};
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr Range kHold[] = {{"0", 0, 5, "Under 5 min"},   {"1", 5, 15, "5–15 min"}, {"2", 15, 30, "15–30 min"},
                           {"3", 30, 60, "30 min–1 h"}, {"4", 60, 120, "1–2 h"},  {"5", 120, kInf, "2 h or more"}};
constexpr Range kR[] = {{"0", -kInf, -2, "Below −2R"}, {"1", -2, -1, "−2R to −1R"}, {"2", -1, 0, "−1R to 0"},
                        {"3", 0, 1, "0 to 1R"},       {"4", 1, 2, "1R to 2R"},      {"5", 2, 3, "2R to 3R"},
                        {"6", 3, kInf, "3R or more"}};
constexpr Range kPlannedRr[] = {{"0", 0, 1, "Under 1:1"}, {"1", 1, 2, "1:1 to 2:1"},
                                {"2", 2, 3, "2:1 to 3:1"}, {"3", 3, kInf, "3:1 or more"}};

template <std::size_t N, class Value>
std::vector<Bucket> range_buckets(const TradeRefs& closed, const Range (&rows)[N], Value&& value) {
  std::vector<TradeRefs> groups(N);
  for (const auto* t : closed) {
    const std::optional<double> v = value(*t);
    if (!v) continue;
    for (std::size_t i = 0; i < N; ++i)
      if (rows[i].from <= *v && *v < rows[i].to) {
        groups[i].push_back(t);
        break;
      }
  }
  std::vector<Bucket> out;
  for (std::size_t i = 0; i < N; ++i) out.push_back(Bucket::from_trades(rows[i].key, rows[i].label, groups[i]));
  return out;
}

std::int64_t size_thousandths(double max_qty) {
  const double k = std::round(max_qty * 1000);
  if (std::isnan(k)) return 0;
  if (k >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (k <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(k);
}

std::vector<Bucket> size_buckets(const TradeRefs& closed) {
  std::map<std::int64_t, TradeRefs> groups;
  for (const auto* t : closed) groups[size_thousandths(t->max_qty)].push_back(t);
  auto out = measured(groups, [](std::int64_t k) {
    std::string key = shortest(static_cast<double>(k) / 1000);
    return std::pair{key, key + (k == 1000 ? " lot" : " lots")};
  });
  if (out.size() > 8) {
    std::stable_sort(out.begin(), out.end(), [](const Bucket& a, const Bucket& b) { return a.n > b.n; });
    out.resize(8);
    auto number = [](const Bucket& b) {
      double v = 0;
      const auto r = std::from_chars(b.key.data(), b.key.data() + b.key.size(), v);
      return r.ec == std::errc{} ? v : 0.0;
    };
    std::stable_sort(out.begin(), out.end(), [&](const Bucket& a, const Bucket& b) { return number(a) < number(b); });
  }
  return out;
}

constexpr std::pair<const char*, const char*> kEmotions[] = {
    {"confident", "Confident"}, {"neutral", "Neutral"}, {"anxious", "Anxious"},    {"fearful", "Fearful"},
    {"greedy", "Greedy"},       {"frustrated", "Frustrated"}, {"excited", "Excited"}};

constexpr std::pair<TradeResult, std::pair<const char*, const char*>> kResults[] = {
    {TradeResult::target, {"target", "Target"}},     {TradeResult::trailed, {"trailed", "Trailed stop"}},
    {TradeResult::breakeven, {"breakeven", "Breakeven stop"}}, {TradeResult::manual, {"manual", "Manual"}},
    {TradeResult::stop, {"stop", "Stop"}},           {TradeResult::open, {"open", "Open"}}};

// Seconds into the local day of an instant (floored to whole seconds) in one zone, reading
// the zone's offset from the last transition interval while instants stay inside it.
class LocalClock {
 public:
  explicit LocalClock(const date::time_zone& zone) : zone_(&zone) {}
  std::int64_t second_of_day(core::Timestamp t) {
    std::int64_t seconds = t.ns / 1'000'000'000;
    if (t.ns % 1'000'000'000 < 0) --seconds;
    if (!(begin_ <= seconds && seconds < end_)) {
      const auto info = zone_->get_info(date::sys_seconds{std::chrono::seconds{seconds}});
      begin_ = info.begin.time_since_epoch().count();
      end_ = info.end.time_since_epoch().count();
      offset_ = info.offset.count();
    }
    const std::int64_t local = seconds + offset_;
    return ((local % 86'400) + 86'400) % 86'400;
  }

 private:
  const date::time_zone* zone_;
  std::int64_t begin_ = 0, end_ = 0, offset_ = 0;
};

// A session read once: its clock minutes and its zone, or nothing for one that holds no trade.
struct ReadSession {
  std::optional<LocalClock> clock;
  int start = 0, end = 0;
  explicit ReadSession(const SessionDef& def) {
    const auto zone = core::ExchangeTz::find(def.timezone);
    const auto s = parse_clock_minutes(def.start), e = parse_clock_minutes(def.end);
    if (!zone || !s || !e) return;
    clock.emplace(zone->zone());
    start = *s, end = *e;
  }
  bool holds(core::Timestamp entry) {
    if (!clock) return false;
    const auto m = static_cast<int>(clock->second_of_day(entry) / 60);
    if (end < start) return m >= start || m < end;
    return start <= m && m < end;
  }
};

}  // namespace

std::string day_label(core::CalendarDate d) {
  return fmt::format("{} {} {}", kWeekdays[iso_weekday(d) - 1], d.day(), kMonths[d.month() - 1]);
}

std::string size_key(double max_qty) { return shortest(static_cast<double>(size_thousandths(max_qty)) / 1000); }

Breakdowns breakdowns(const TradeRefs& closed, const DayGroups& days, const core::ExchangeTz& zone,
                      const std::vector<SessionDef>& sessions) {
  Breakdowns by;
  for (const auto& [d, trades] : days) by.day.push_back(Bucket::from_trades(d.to_string(), day_label(d), trades));

  std::map<core::CalendarDate, TradeRefs> weeks;
  std::map<std::pair<int, unsigned>, TradeRefs> months;
  std::map<unsigned, TradeRefs> weekdays{{1, {}}, {2, {}}, {3, {}}, {4, {}}, {5, {}}};
  std::map<unsigned, TradeRefs> hours;
  // Keys view the trades' own texts: the trades outlive the grouping.
  std::map<std::string_view, TradeRefs> symbols;
  TradeRefs longs, shorts;
  std::map<std::pair<std::optional<std::string_view>, std::optional<std::string_view>>, TradeRefs> setups;
  std::map<std::pair<std::string_view, std::string_view>, TradeRefs> tags, accounts;
  std::map<std::string_view, TradeRefs> emotions;  // label; "" (no mood) sorts first
  std::map<std::size_t, TradeRefs> per_day;
  std::vector<TradeRefs> results(std::size(kResults));
  std::map<core::CalendarDate, std::size_t> day_sizes;
  for (const auto& [d, trades] : days) day_sizes[d] = trades.size();

  LocalClock display(zone.zone());
  for (const auto* t : closed) {
    const core::CalendarDate d = t->trade_date;
    const unsigned wd = iso_weekday(d);
    weeks[core::CalendarDate(date::year_month_day{d.days() - date::days{wd - 1}})].push_back(t);
    months[{d.year(), d.month()}].push_back(t);
    weekdays[wd].push_back(t);
    hours[static_cast<unsigned>(display.second_of_day(t->opened_at) / 3600)].push_back(t);
    symbols[t->symbol].push_back(t);
    (t->side == core::Side::buy ? longs : shorts).push_back(t);
    const auto view = [](const std::optional<std::string>& text) -> std::optional<std::string_view> {
      if (!text) return std::nullopt;
      return std::string_view(*text);
    };
    setups[{view(t->setup_id), view(t->setup_name)}].push_back(t);
    for (const auto& tag : t->tags) tags[{tag.id, tag.name}].push_back(t);
    accounts[{t->account_id, t->account_name}].push_back(t);
    emotions[t->emotion ? kEmotions[static_cast<std::size_t>(*t->emotion)].second : ""].push_back(t);
    per_day[day_sizes[d]].push_back(t);
    for (std::size_t i = 0; i < std::size(kResults); ++i)
      if (kResults[i].first == t->result) results[i].push_back(t);
  }

  by.week = measured(weeks, [](core::CalendarDate m) {
    return std::pair{m.to_string(), fmt::format("Week of {} {}", m.day(), kMonths[m.month() - 1])};
  });
  by.month = measured(months, [](const std::pair<int, unsigned>& ym) {
    return std::pair{fmt::format("{:04}-{:02}", ym.first, ym.second),
                     fmt::format("{} {}", kMonths[ym.second - 1], ym.first)};
  });
  by.weekday = measured(weekdays, [](unsigned wd) { return std::pair{std::to_string(wd), std::string(kWeekdays[wd - 1])}; });
  by.hour = measured(hours, [](unsigned h) { return std::pair{std::to_string(h), fmt::format("{:02}:00", h)}; });
  for (const auto& s : sessions) {
    ReadSession read(s);
    TradeRefs in;
    for (const auto* t : closed)
      if (read.holds(t->opened_at)) in.push_back(t);
    by.session.push_back(Bucket::from_trades(s.name, s.name, in));
  }
  by.symbol = measured(symbols, [](std::string_view s) { return std::pair{std::string(s), std::string(s)}; });
  net_descending(by.symbol);
  if (!shorts.empty()) by.side.push_back(Bucket::from_trades("short", "Short", shorts));
  if (!longs.empty()) by.side.push_back(Bucket::from_trades("long", "Long", longs));
  by.setup = measured(setups, [](const auto& s) {
    const std::string key = s.first && !s.first->empty() ? std::string(*s.first) : "none";
    return std::pair{key, s.second ? std::string(*s.second) : std::string("No setup")};
  });
  net_descending(by.setup);
  const auto texts = [](const auto& p) { return std::pair{std::string(p.first), std::string(p.second)}; };
  by.tag = measured(tags, texts);
  net_descending(by.tag);
  by.account = measured(accounts, texts);
  net_descending(by.account);
  by.hold = range_buckets(closed, kHold, [](const JournalTrade& t) -> std::optional<double> {
    if (!t.hold_secs) return std::nullopt;
    return static_cast<double>(*t.hold_secs) / 60;
  });
  by.size = size_buckets(closed);
  by.r = range_buckets(closed, kR, [](const JournalTrade& t) { return t.r_multiple; });
  by.planned_rr = range_buckets(closed, kPlannedRr, [](const JournalTrade& t) { return t.planned_rr; });
  by.trades_per_day = measured(per_day, [](std::size_t n) {
    return std::pair{std::to_string(n), fmt::format("{} trade{} a day", n, n == 1 ? "" : "s")};
  });
  by.emotion = measured(emotions, [](std::string_view label) {
    if (label.empty()) return std::pair{std::string("none"), std::string("No mood noted")};
    std::string key(label);
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::pair{key, std::string(label)};
  });
  net_descending(by.emotion);
  for (std::size_t i = 0; i < std::size(kResults); ++i)
    if (!results[i].empty())
      by.result.push_back(Bucket::from_trades(kResults[i].second.first, kResults[i].second.second, results[i]));
  return by;
}

std::vector<SymbolMonth> symbol_month_rows(const TradeRefs& closed) {
  struct Sum {
    double net = 0;
    std::uint32_t n = 0;
  };
  std::map<std::pair<std::string, std::string>, Sum> groups;
  for (const auto* t : closed) {
    auto& s = groups[{fmt::format("{:04}-{:02}", t->trade_date.year(), t->trade_date.month()), t->symbol}];
    s.net += t->net_pnl;
    ++s.n;
  }
  std::vector<SymbolMonth> out;
  for (const auto& [key, s] : groups) out.push_back(SymbolMonth{key.second, key.first, to_cents(s.net), s.n});
  return out;
}

}  // namespace corvane::journal
