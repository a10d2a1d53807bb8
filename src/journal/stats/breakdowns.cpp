// The eighteen breakdowns of the closed trades and the rows per symbol and month.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <compare>
#include <limits>
#include <map>
#include <string_view>
#include <unordered_map>

#include <date/tz.h>
#include <fmt/format.h>

#include "journal/stats/compute_stats.hpp"

namespace corvane::journal {

using stats_detail::to_cents;

namespace {

// Indexed by the ISO weekday minus one, so Monday must stay first.
constexpr const char* kWeekdays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

unsigned iso_weekday(core::CalendarDate d) { return date::weekday{d.days()}.iso_encoding(); }  // Mon = 1

// With no format given, to_chars picks the shorter of plain and exponent form: 2.5 stays "2.5",
// 100000 becomes "1e+05". Code that reads such a text back must accept both.
std::string shortest(double x) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, x);
  return std::string(buf, r.ptr);
}

// The two overloads let `measured` walk maps that hold tallies as well as maps that hold pointers
// to them.
Bucket bucket_of(std::string key, std::string label, const BucketTally& tally) {
  return tally.finish(std::move(key), std::move(label));
}
Bucket bucket_of(std::string key, std::string label, const BucketTally* tally) {
  return tally->finish(std::move(key), std::move(label));
}

// Buckets of an ordered map of groups (their tallies), in map order.
template <class Map, class KeyLabel>
std::vector<Bucket> measured(const Map& groups, KeyLabel&& key_label) {
  std::vector<Bucket> out;
  out.reserve(groups.size());
  for (const auto& [group, tally] : groups) {
    auto [key, label] = key_label(group);
    out.push_back(bucket_of(std::move(key), std::move(label), tally));
  }
  return out;
}

// strong_order ranks NaN and signed zeros too, so the sort has a consistent order for whatever
// double comes in. Being stable, it leaves buckets of equal net in the order of the map they came
// from.
void net_descending(std::vector<Bucket>& buckets) {
  std::stable_sort(buckets.begin(), buckets.end(),
                   [](const Bucket& a, const Bucket& b) { return std::strong_order(a.net, b.net) > 0; });
}

// `from` belongs to the range and `to` does not, so neighbouring rows can share a bound without
// counting a value twice.
struct Range {
  const char* key;
  double from, to;
  const char* label;
};
constexpr double kInf = std::numeric_limits<double>::infinity();
// A hold of exactly 5 minutes falls in "5–15 min". The table starts at 0, so a negative value
// would match no row.
constexpr Range kHold[] = {{"0", 0, 5, "Under 5 min"},   {"1", 5, 15, "5–15 min"}, {"2", 15, 30, "15–30 min"},
                           {"3", 30, 60, "30 min–1 h"}, {"4", 60, 120, "1–2 h"},  {"5", 120, kInf, "2 h or more"}};
// The outer rows are open-ended, so a finite R finds a row; exactly −2 goes to "−2R to −1R", not
// to "Below −2R".
constexpr Range kR[] = {{"0", -kInf, -2, "Below −2R"}, {"1", -2, -1, "−2R to −1R"}, {"2", -1, 0, "−1R to 0"},
                        {"3", 0, 1, "0 to 1R"},       {"4", 1, 2, "1R to 2R"},      {"5", 2, 3, "2R to 3R"},
                        {"6", 3, kInf, "3R or more"}};
constexpr Range kPlannedRr[] = {{"0", 0, 1, "Under 1:1"}, {"1", 1, 2, "1:1 to 2:1"},
                                {"2", 2, 3, "2:1 to 3:1"}, {"3", 3, kInf, "3:1 or more"}};

// The tallies of a table of ranges: a value goes to the first range that holds it.
template <std::size_t N>
struct RangeTallies {
  // A reference, not a copy: the table must outlive the tallies, as the constexpr tables above do.
  const Range (&rows)[N];
  std::array<BucketTally, N> groups{};
  explicit RangeTallies(const Range (&r)[N]) : rows(r) {}
  [[gnu::always_inline]] void add(double v, const TallyTerms& row) {
    // NaN fails each comparison and is counted in no range.
    for (std::size_t i = 0; i < N; ++i)
      if (rows[i].from <= v && v < rows[i].to) {
        groups[i].add(row);
        break;
      }
  }
  std::vector<Bucket> finish() const {
    std::vector<Bucket> out;
    // Ranges without a trade are listed too, so the breakdown has the same rows whatever the
    // trades are.
    for (std::size_t i = 0; i < N; ++i) out.push_back(groups[i].finish(rows[i].key, rows[i].label));
    return out;
  }
};

std::int64_t size_thousandths(double max_qty) {
  const double k = std::round(max_qty * 1000);
  if (std::isnan(k)) return 0;
  // Casting a double outside the int64 range is undefined, so the ends are clamped first. The
  // bound is 2^63, the first double above the largest int64, hence `>=`.
  if (k >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (k <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(k);
}

// The buckets of the largest positions (their tallies by thousandths, ascending).
std::vector<Bucket> size_buckets(const std::map<std::int64_t, BucketTally>& groups) {
  // 1000 thousandths read "1 lot", 2500 read "2.5 lots".
  auto out = measured(groups, [](std::int64_t k) {
    std::string key = shortest(static_cast<double>(k) / 1000);
    return std::pair{key, key + (k == 1000 ? " lot" : " lots")};
  });
  if (out.size() > 8) {
    // Keeps the eight sizes with the most trades. The input ascends by size and the sort is
    // stable, so when counts tie at the cut the smaller size stays.
    std::stable_sort(out.begin(), out.end(), [](const Bucket& a, const Bucket& b) { return a.n > b.n; });
    out.resize(8);
    // A bucket carries its size only as text, and text order would put "10" before "2", so the key
    // is read back as a number to restore the order by size.
    auto number = [](const Bucket& b) {
      double v = 0;
      const auto r = std::from_chars(b.key.data(), b.key.data() + b.key.size(), v);
      return r.ec == std::errc{} ? v : 0.0;
    };
    std::stable_sort(out.begin(), out.end(), [&](const Bucket& a, const Bucket& b) { return number(a) < number(b); });
  }
  return out;
}

// Row i is tallied in slot i + 1 of the emotion arrays in `breakdowns`, because slot 0 counts
// trades without a mood.
constexpr std::pair<const char*, const char*> kEmotions[] = {
    {"confident", "Confident"}, {"neutral", "Neutral"}, {"anxious", "Anxious"},    {"fearful", "Fearful"},
    {"greedy", "Greedy"},       {"frustrated", "Frustrated"}, {"excited", "Excited"}};

// The order here is the order of the result buckets. A result missing from this table would be
// counted in none of them.
constexpr std::pair<TradeResult, std::pair<const char*, const char*>> kResults[] = {
    {TradeResult::target, {"target", "Target"}},     {TradeResult::trailed, {"trailed", "Trailed stop"}},
    {TradeResult::breakeven, {"breakeven", "Breakeven stop"}}, {TradeResult::manual, {"manual", "Manual"}},
    {TradeResult::stop, {"stop", "Stop"}},           {TradeResult::open, {"open", "Open"}}};

// Seconds into the local day of an instant (floored to whole seconds) in one zone, reading
// the zone's offset from the last transition interval while instants stay inside it.
class LocalClock {
 public:
  explicit LocalClock(const date::time_zone& zone) : zone_(&zone) {}
  std::int64_t second_of_day(std::int64_t ns) { return second_of_day_at(whole_seconds(ns)); }
  // The same of an instant given in whole seconds (floored), for several clocks at once.
  static std::int64_t whole_seconds(std::int64_t ns) {
    std::int64_t seconds = ns / 1'000'000'000;
    // Division rounds toward zero, so an instant before 1970 needs the step down: -1 ns belongs to
    // second -1, not 0.
    if (ns % 1'000'000'000 < 0) --seconds;
    return seconds;
  }
  std::int64_t second_of_day_at(std::int64_t seconds) {
    // The interval is half-open and starts out as [0, 0), which holds nothing, so the first call
    // fetches the offset.
    if (!(begin_ <= seconds && seconds < end_)) {
      const auto info = zone_->get_info(date::sys_seconds{std::chrono::seconds{seconds}});
      begin_ = info.begin.time_since_epoch().count();
      end_ = info.end.time_since_epoch().count();
      offset_ = info.offset.count();
    }
    const std::int64_t local = seconds + offset_;
    // The second modulo brings a negative local time into the day: -1 becomes 86399, the last
    // second of the day before.
    return ((local % 86'400) + 86'400) % 86'400;
  }

 private:
  // Not owned; the zone must outlive the clock.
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
    // If the zone or either time cannot be read, `clock` stays empty and `holds` answers false for
    // every trade.
    if (!zone || !s || !e) return;
    clock.emplace(zone->zone());
    start = *s, end = *e;
  }
  // The entry time in whole seconds (LocalClock::whole_seconds).
  bool holds(std::int64_t entry_seconds) {
    if (!clock) return false;
    // Floored to the minute, so 09:30:59 counts as 570, the same as 09:30:00.
    const auto m = static_cast<int>(clock->second_of_day_at(entry_seconds) / 60);
    // An end before the start means the session runs past midnight: 18:00 to 17:00 takes minutes
    // from 1080 on and those below 1020. Equal start and end go to the next line and hold nothing.
    if (end < start) return m >= start || m < end;
    return start <= m && m < end;
  }
};

// Short texts compared and hashed in place (group keys are a few bytes: a library call per
// byte run costs more than the bytes).
bool same_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}
struct KeyEq {
  bool operator()(std::string_view a, std::string_view b) const { return same_text(a, b); }
  bool operator()(const std::optional<std::string_view>& a, const std::optional<std::string_view>& b) const {
    // An absent text and an empty one are different keys.
    return a.has_value() == b.has_value() && (!a || same_text(*a, *b));
  }
  bool operator()(std::int64_t a, std::int64_t b) const { return a == b; }
  template <class A, class B>
  bool operator()(const std::pair<A, B>& a, const std::pair<A, B>& b) const {
    return (*this)(a.first, b.first) && (*this)(a.second, b.second);
  }
};
// FNV-1a over the text.
struct KeyHash {
  std::size_t operator()(std::string_view s) const {
    std::uint64_t h = 14695981039346656037ULL;
    for (const char c : s) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    return static_cast<std::size_t>(h);
  }
  std::size_t operator()(const std::optional<std::string_view>& s) const { return s ? (*this)(*s) * 31 + 1 : 0; }
  std::size_t operator()(std::int64_t x) const { return std::hash<std::int64_t>{}(x); }
  template <class A, class B>
  std::size_t operator()(const std::pair<A, B>& p) const {
    // Multiplying the first half before the xor makes the order of the pair count; a plain xor
    // would send each pair of equal halves to 0.
    return (*this)(p.first) * 1'000'003 ^ (*this)(p.second);
  }
};

// The tallies of groups in an ordered map, each row added as it comes (exit order inside
// every group). A hashed index finds a group; the last one is tried first, as neighbours
// in exit order often share theirs (a date, a week, an account).
template <class Key>
struct Tallied {
  // `index`, `last` and `recent` point into this map. Its nodes stay in place while others are
  // inserted, which keeps the pointers good, but a copied Tallied would still point into the
  // original's map.
  std::map<Key, BucketTally> groups;
  std::unordered_map<Key, BucketTally*, KeyHash, KeyEq> index;
  BucketTally* last = nullptr;
  Key last_key{};
  [[gnu::always_inline]] void add(const Key& key, const TallyTerms& row) {
    // The null test matters on the first row: `last_key` starts as a default key, which may equal
    // a real one such as 0.
    if (last == nullptr || !KeyEq{}(last_key, key)) [[unlikely]]
      find(key);
    last->add(row);
  }
  // Another group than the last: out of line, the adds stay inline. The few groups used
  // last are tried before the index (groups that alternate, such as sizes).
  [[gnu::noinline]] void find(const Key& key) {
    // Unused slots also hold a default key, so their null pointer is what tells them apart from a
    // real group.
    for (const auto& [k, tally] : recent)
      if (tally != nullptr && KeyEq{}(k, key)) {
        last = tally;
        last_key = key;
        return;
      }
    auto found = index.find(key);
    // A new key gets its tally in the ordered map first, and the index then stores that tally's
    // address.
    if (found == index.end()) found = index.emplace(key, &groups.try_emplace(key).first->second).first;
    last = found->second;
    last_key = key;
    // The four slots are overwritten in turn. A hit in `recent` returns earlier and does not renew
    // its slot, so the group stored longest ago goes first, even if it was just used.
    recent[next_recent] = {key, last};
    next_recent = (next_recent + 1) % recent.size();
  }
  std::array<std::pair<Key, BucketTally*>, 4> recent{};
  std::size_t next_recent = 0;
};

// The tallies of groups the list numbered, by id; a group is listed once a row is added.
struct ById {
  // Sized once in the constructor and indexed by id, so ids must lie below `n`.
  std::vector<BucketTally> tallies;
  std::vector<std::uint8_t> seen;  // bytes: set on every add, read once per group
  explicit ById(std::size_t n) : tallies(n), seen(n) {}
  [[gnu::always_inline]] void add(std::uint32_t id, const TallyTerms& row) {
    tallies[id].add(row);
    seen[id] = true;
  }
  // The groups that hold a trade, ordered by the key `key_of(id)` gives (distinct ids have
  // distinct keys).
  template <class KeyOf>
  auto ordered(KeyOf&& key_of) const {
    // Holds pointers into `tallies`, so the ById must outlive the result. Of two equal keys
    // emplace keeps the first, which is why a repeated key would lose a group.
    std::map<decltype(key_of(std::uint32_t{})), const BucketTally*> out;
    for (std::size_t id = 0; id < tallies.size(); ++id)
      if (seen[id]) out.emplace(key_of(static_cast<std::uint32_t>(id)), &tallies[id]);
    return out;
  }
};

std::optional<std::string_view> view(const std::optional<std::string>& text) {
  // The view refers to the caller's string and is good only as long as that string is.
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

core::CalendarDate date_of(std::int32_t day) {
  // `day` counts days from 1970-01-01 and may be negative.
  return core::CalendarDate(date::year_month_day{date::sys_days{date::days{day}}});
}
// Monday = 1; 1970-01-01 was a Thursday.
unsigned iso_weekday(std::int32_t day) { return static_cast<unsigned>(((day + 3) % 7 + 7) % 7) + 1; }

}  // namespace

// 1970-01-01 gives "Thu 1 Jan"; the year is left out.
std::string day_label(core::CalendarDate d) {
  return fmt::format("{} {} {}", kWeekdays[iso_weekday(d) - 1], d.day(), kMonths[d.month() - 1]);
}

// Uses the rounding and text form of the keys in size_buckets, so a trade's size can be matched to
// its bucket: 2.5 goes through 2500 to "2.5".
std::string size_key(double max_qty) { return shortest(static_cast<double>(size_thousandths(max_qty)) / 1000); }

// Adds each closed trade to its tallies in a single pass, then orders the groups through maps and
// turns them into buckets. `days` must have an entry for the day of every row in `closed`, since
// the trades-per-day group is read from it.
Breakdowns breakdowns(const ClosedTrades& closed, const DayGroups& days, const core::ExchangeTz& zone,
                      const std::vector<SessionDef>& sessions) {
  Breakdowns by;
  // The day buckets are built from the groups handed in and take no part in the pass over the
  // rows.
  for (const auto& [d, trades] : days) by.day.push_back(Bucket::from_trades(d.to_string(), day_label(d), trades));

  Tallied<std::int64_t> week_groups;  // the week's Monday
  Tallied<std::pair<std::int64_t, std::int64_t>> month_groups;
  // Slot 0 stays unused, so the ISO weekday is the index.
  BucketTally weekday_groups[8];  // 1..7
  bool weekday_seen[8] = {};
  BucketTally hour_groups[24];
  bool hour_seen[24] = {};
  const TradeGroups& groups = *closed.groups;
  ById symbol_groups(groups.symbols().size()), setup_groups(groups.setups().size()),
      tag_groups(groups.tags().size()), account_groups(groups.accounts().size());
  BucketTally longs, shorts;
  bool long_seen = false, short_seen = false;
  BucketTally emotion_groups[std::size(kEmotions) + 1];  // 0: no mood
  bool emotion_seen[std::size(kEmotions) + 1] = {};
  Tallied<std::int64_t> per_day_groups;
  std::vector<BucketTally> results(std::size(kResults));
  std::vector<bool> result_seen(std::size(kResults));
  std::vector<ReadSession> session_reads;
  // Runs parallel to `sessions` and `session_reads`: index i means the same session in all three.
  std::vector<BucketTally> session_tallies(sessions.size());
  session_reads.reserve(sessions.size());
  for (const auto& def : sessions) session_reads.emplace_back(def);
  // Keyed by the day number the rows carry, which spares a date conversion in the loop.
  std::map<std::int32_t, std::size_t> day_sizes;
  for (const auto& [d, trades] : days)
    day_sizes.emplace(static_cast<std::int32_t>(d.days().time_since_epoch().count()), trades.size());

  // The range tables and the sizes, in the same pass: every pass over the rows reads them
  // from memory again.
  RangeTallies hold_groups(kHold);
  RangeTallies r_groups(kR);
  RangeTallies planned_rr_groups(kPlannedRr);
  Tallied<std::int64_t> size_groups;
  LocalClock display(zone.zone());
  std::int32_t month_day = 0;
  std::pair<std::int64_t, std::int64_t> month{0, 0};
  auto day_size = day_sizes.end();
  for (std::size_t k = 0; k < closed.rows.size(); ++k) {
    const TradeRow& r = closed.rows[k];
    // Worked out once: the row goes into some twenty tallies.
    const TallyTerms row = BucketTally::terms(r);
    const std::int32_t d = r.day;
    const unsigned wd = iso_weekday(d);
    // Steps back to the week's Monday: day 0 is a Thursday, weekday 4, so its week is day -3,
    // 1969-12-29.
    week_groups.add(d - static_cast<std::int32_t>(wd - 1), row);
    // Neighbouring rows often share a day, so the calendar date is worked out only when the day
    // changes. `month_day` starts at 0, itself a real day, hence the test for the first row.
    if (k == 0 || month_day != d) {
      const core::CalendarDate date = date_of(d);
      month = {date.year(), date.month()};
      month_day = d;
    }
    month_groups.add(month, row);
    weekday_groups[wd].add(row), weekday_seen[wd] = true;
    const std::int64_t entry = LocalClock::whole_seconds(r.opened_ns);
    // Hours and sessions go by the opening time, whereas week, month and weekday go by the row's
    // day. The clock returns 0 to 86399, so the hour stays within 0..23.
    const auto hour = static_cast<unsigned>(display.second_of_day_at(entry) / 3600);
    hour_groups[hour].add(row), hour_seen[hour] = true;
    // Sessions may overlap; a trade counts in each one that holds its entry.
    for (std::size_t i = 0; i < session_reads.size(); ++i)
      if (session_reads[i].holds(entry)) session_tallies[i].add(row);
    symbol_groups.add(r.symbol, row);
    if (r.side == core::Side::buy)
      longs.add(row), long_seen = true;
    else
      shorts.add(row), short_seen = true;
    setup_groups.add(r.setup, row);
    // A trade with two tags is counted under both and one without tags under none, so the tag
    // buckets need not add up to the number of trades.
    for (const std::uint32_t tag : groups.tags_of(r)) tag_groups.add(tag, row);
    account_groups.add(r.account, row);
    // 0 for no mood, otherwise the position in kEmotions plus one.
    const std::size_t mood = r.emotion;
    emotion_groups[mood].add(row), emotion_seen[mood] = true;
    // The iterator is kept while the day stays the same. The next line reads it straight away,
    // which is where a row whose day is absent from `days` would break.
    if (day_size == day_sizes.end() || day_size->first != d) day_size = day_sizes.find(d);
    // The group is the number of trades on that day: a day with three trades adds all three rows
    // to group 3.
    per_day_groups.add(static_cast<std::int64_t>(day_size->second), row);
    for (std::size_t i = 0; i < std::size(kResults); ++i)
      if (kResults[i].first == r.result) results[i].add(row), result_seen[i] = true;
    // Seconds become minutes with their fraction: 299 s is 4.98 and stays under 5, 300 s is
    // exactly 5 and moves up.
    if (r.has_hold) hold_groups.add(static_cast<double>(r.hold_secs) / 60, row);
    size_groups.add(size_thousandths(r.max_qty), row);
    if (r.has_r) r_groups.add(r.r, row);
    if (r.has_planned_rr) planned_rr_groups.add(r.planned_rr, row);
  }

  // From here on the groups are rekeyed for ordering and labels. These maps only point at the
  // tallies above, which must stay alive and unchanged until `measured` has read them.
  std::map<core::CalendarDate, const BucketTally*> weeks;
  for (const auto& [monday, tally] : week_groups.groups) weeks.emplace(date_of(static_cast<std::int32_t>(monday)), &tally);
  std::map<std::pair<int, unsigned>, const BucketTally*> months;
  for (const auto& [ym, tally] : month_groups.groups)
    months.emplace(std::pair{static_cast<int>(ym.first), static_cast<unsigned>(ym.second)}, &tally);
  std::map<unsigned, const BucketTally*> weekdays;
  // Monday to Friday are listed even without a trade, Saturday and Sunday only when one was
  // counted.
  for (unsigned wd = 1; wd <= 7; ++wd)
    if (wd <= 5 || weekday_seen[wd]) weekdays.emplace(wd, &weekday_groups[wd]);
  std::map<unsigned, const BucketTally*> hours;
  for (unsigned h = 0; h < 24; ++h)
    if (hour_seen[h]) hours.emplace(h, &hour_groups[h]);
  // Each group's texts, looked up once; the maps order the groups by them.
  const auto symbols = symbol_groups.ordered([&](std::uint32_t id) { return std::string_view(groups.symbols()[id]); });
  // An absent setup id sorts before one that is present. This order decides between setups of
  // equal net later on.
  const auto setups = setup_groups.ordered([&](std::uint32_t id) {
    const auto& s = groups.setups()[id];
    return std::pair{view(s.first), view(s.second)};
  });
  const auto named = [](const TradeGroups::Named& n) { return std::pair<std::string_view, std::string_view>{n.first, n.second}; };
  const auto tags = tag_groups.ordered([&](std::uint32_t id) { return named(groups.tags()[id]); });
  const auto accounts = account_groups.ordered([&](std::uint32_t id) { return named(groups.accounts()[id]); });
  std::map<std::string_view, const BucketTally*> emotions;  // label; "" (no mood) sorts first
  for (std::size_t i = 0; i <= std::size(kEmotions); ++i)
    if (emotion_seen[i]) emotions.emplace(i == 0 ? "" : kEmotions[i - 1].second, &emotion_groups[i]);
  std::map<std::size_t, const BucketTally*> per_day;
  for (const auto& [n, tally] : per_day_groups.groups) per_day.emplace(static_cast<std::size_t>(n), &tally);

  by.week = measured(weeks, [](core::CalendarDate m) {
    return std::pair{m.to_string(), fmt::format("Week of {} {}", m.day(), kMonths[m.month() - 1])};
  });
  by.month = measured(months, [](const std::pair<int, unsigned>& ym) {
    return std::pair{fmt::format("{:04}-{:02}", ym.first, ym.second),
                     fmt::format("{} {}", kMonths[ym.second - 1], ym.first)};
  });
  by.weekday = measured(weekdays, [](unsigned wd) { return std::pair{std::to_string(wd), std::string(kWeekdays[wd - 1])}; });
  by.hour = measured(hours, [](unsigned h) { return std::pair{std::to_string(h), fmt::format("{:02}:00", h)}; });
  // In the order the caller gave, including sessions without a trade; the name serves as both key
  // and label.
  for (std::size_t i = 0; i < sessions.size(); ++i)
    by.session.push_back(session_tallies[i].finish(sessions[i].name, sessions[i].name));
  by.symbol = measured(symbols, [](std::string_view s) { return std::pair{std::string(s), std::string(s)}; });
  // The map handed the symbols over in text order, so symbols with equal net stay alphabetical.
  net_descending(by.symbol);
  // Short comes before long, and a side without trades is left out.
  if (short_seen) by.side.push_back(shorts.finish("short", "Short"));
  if (long_seen) by.side.push_back(longs.finish("long", "Long"));
  by.setup = measured(setups, [](const auto& s) {
    // The key falls back to "none" for an absent or empty id, while the label depends on the name
    // alone.
    const std::string key = s.first && !s.first->empty() ? std::string(*s.first) : "none";
    return std::pair{key, s.second ? std::string(*s.second) : std::string("No setup")};
  });
  net_descending(by.setup);
  const auto texts = [](const auto& p) { return std::pair{std::string(p.first), std::string(p.second)}; };
  by.tag = measured(tags, texts);
  net_descending(by.tag);
  by.account = measured(accounts, texts);
  net_descending(by.account);
  by.hold = hold_groups.finish();
  by.size = size_buckets(size_groups.groups);
  by.r = r_groups.finish();
  by.planned_rr = planned_rr_groups.finish();
  by.trades_per_day = measured(per_day, [](std::size_t n) {
    return std::pair{std::to_string(n), fmt::format("{} trade{} a day", n, n == 1 ? "" : "s")};
  });
  by.emotion = measured(emotions, [](std::string_view label) {
    if (label.empty()) return std::pair{std::string("none"), std::string("No mood noted")};
    std::string key(label);
    // Lower-casing turns the label back into its key in kEmotions, "Fearful" into "fearful". The
    // unsigned char matters because tolower is undefined for negative values other than EOF.
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::pair{key, std::string(label)};
  });
  net_descending(by.emotion);
  for (std::size_t i = 0; i < std::size(kResults); ++i)
    if (result_seen[i]) by.result.push_back(results[i].finish(kResults[i].second.first, kResults[i].second.second));
  return by;
}

// Sums net and trade count by month and symbol id, then reorders the sums by the symbol's text.
// Rows come out month by month, with symbols alphabetical inside each month.
std::vector<SymbolMonth> symbol_month_rows(const ClosedTrades& closed) {
  struct Sum {
    double net = 0;
    std::uint32_t n = 0;
  };
  using Month = std::pair<int, unsigned>;
  // Summed by (year and month, symbol id), the last group tried first.
  std::map<std::pair<Month, std::uint32_t>, Sum> sums;
  std::int32_t month_day = 0;
  Month month{0, 0};
  // Points into `sums`, whose nodes stay put when later groups are inserted.
  Sum* last = nullptr;
  std::pair<Month, std::uint32_t> last_key{};
  for (std::size_t k = 0; k < closed.rows.size(); ++k) {
    const TradeRow& row = closed.rows[k];
    if (k == 0 || month_day != row.day) {
      const core::CalendarDate date = date_of(row.day);
      month = {date.year(), date.month()};
      month_day = row.day;
    }
    const std::pair key{month, row.symbol};
    // sums[key] creates a zeroed Sum for a new group; `last_key` must change together with `last`,
    // or the next row would be added to the wrong group.
    if (last == nullptr || key != last_key) last = &sums[key], last_key = key;
    // Nets are added as they are, and to_cents is applied once to the finished sum, so rounding
    // does not build up trade by trade.
    last->net += row.net;
    ++last->n;
  }
  // (year, month) orders as its "YYYY-MM" text does: trade dates have four-digit years.
  std::map<std::pair<Month, std::string_view>, const Sum*> groups;
  // Relies on each symbol id having its own text: with two ids of one text, emplace would keep the
  // first sum and drop the other. The keys are views into the symbol list of `closed`.
  for (const auto& [key, s] : sums) groups.emplace(std::pair{key.first, std::string_view(closed.groups->symbols()[key.second])}, &s);
  std::vector<SymbolMonth> out;
  out.reserve(groups.size());
  for (const auto& [key, s] : groups)
    out.push_back(SymbolMonth{std::string(key.second), fmt::format("{:04}-{:02}", key.first.first, key.first.second),
                              to_cents(s->net), s->n});
  return out;
}

}  // namespace corvane::journal
