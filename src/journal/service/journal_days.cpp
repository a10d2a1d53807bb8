// The journal's days: writing a day (entry, start, ticks), the day view, the daily checklist
// and the recent days. Store work runs without the lock; the lock guards only the set of
// journaled days.
#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include "journal/service/journal_service.hpp"
#include "journal/stats/compute_stats.hpp"
#include "journal/trades/setup_rules.hpp"

namespace corvane::journal {

namespace {

// The ceiling recent_days clamps to: a limit of 500 becomes 100, and a limit of 0 becomes 1.
constexpr std::uint32_t kMostRecentDays = 100;

std::unexpected<host::ToolErrorInfo> internal(const store::StoreError& error) {
  return std::unexpected(host::ToolErrorInfo(host::ToolErrorCode::internal, error.to_string()));
}

}  // namespace

// Blank as the store's recent days read it.
bool is_blank_entry(std::string_view content) { return content.find_first_not_of(" \t\n\r") == std::string_view::npos; }

// Writes only what the input carries, then answers with the day read back through get_day. The
// first store error ends the call, so nothing is announced unless every write went through.
std::expected<DayEntry, host::ToolErrorInfo> JournalService::save_day(const SaveDayInput& input) {
  const std::string key = input.date.to_string();
  auto row = repo_.get_day(key);
  if (!row) return internal(row.error());
  const bool start = input.start.value_or(false);
  // A row is also written when the day has none yet, so a call that carries only ticks still
  // creates the day, with empty text.
  if (input.content || !*row || start) {
    // Absent content means "leave the text alone": the stored text is written back, so starting a
    // day does not wipe its entry.
    const std::string content = input.content ? *input.content : (*row ? (*row)->content : std::string());
    std::optional<core::Timestamp> started;
    if (start) started = wall_->utc_now();
    if (auto saved = repo_.save_day(key, content, started); !saved) return internal(saved.error());
    // Text, a start in this call or an earlier start each make the day journaled. Blanking the
    // text of a started day keeps it in the list; blanking one never started takes it out.
    const bool journaled = !is_blank_entry(content) || start || (*row && (*row)->started_at);
    std::unique_lock lock(mutex_);
    auto& days = state_.journaled_days;
    // The binary search needs the list sorted and free of duplicates. Inserting at the position
    // found keeps it so.
    const auto at = std::lower_bound(days.begin(), days.end(), key);
    const bool held = at != days.end() && *at == key;
    if (journaled && !held) days.insert(at, key);
    if (!journaled && held) days.erase(at);
  }
  if (input.checks) {
    for (const DayCheck& check : *input.checks)
      if (auto saved = repo_.set_day_check(key, check.rule_id, check.checked); !saved) return internal(saved.error());
  }
  publish_journal_change("edit", {});
  return get_day(input.date);
}

// A day without a row is no error: it comes back with blank text, and still with its checklist,
// trades, stats and files.
std::expected<DayEntry, host::ToolErrorInfo> JournalService::get_day(core::CalendarDate date) {
  const std::string key = date.to_string();
  DayEntry out;
  out.date = date;
  auto row = repo_.get_day(key);
  if (!row) return internal(row.error());
  if (*row) {
    out.content = (*row)->content;
    out.started_at = (*row)->started_at;
    out.updated_at = (*row)->updated_at;
  }
  auto checks = repo_.day_checks(key);
  if (!checks) return internal(checks.error());
  auto items = repo_.get_checklist();
  if (!items) return internal(items.error());
  for (const ChecklistItem& item : *items) {
    const auto tick = checks->find(item.id);
    // An inactive item stays visible on days that recorded a tick for it, even one stored as
    // unchecked, so old days keep their checklist.
    if (!item.active && tick == checks->end()) continue;
    out.checklist.push_back(ChecklistState{item.id, item.text, tick != checks->end() && tick->second});
  }

  const TradeList list = journal_trades();
  // The days that prev and next can step to: those with a trade and those journaled, each once and
  // in date order.
  std::set<core::CalendarDate> steps;
  TradeRefs day_trades;
  for (const JournalTrade& t : *list) {
    steps.insert(t.trade_date);
    if (t.trade_date == date) day_trades.push_back(&t);
  }
  // Sorts pointers into the list held above, which must outlive them. Trades opened at the same
  // instant keep their list order.
  std::stable_sort(day_trades.begin(), day_trades.end(),
                   [](const JournalTrade* a, const JournalTrade* b) { return a->opened_at < b->opened_at; });
  {
    std::shared_lock lock(mutex_);
    for (const std::string& text : state_.journaled_days)
      if (const auto d = core::CalendarDate::parse(text)) steps.insert(*d);
  }
  // The two bounds leave out the date itself. With steps on the 3rd, 5th and 9th, the 5th gives
  // prev 3rd and next 9th; the 6th gives prev 5th and next 9th.
  if (auto before = steps.lower_bound(date); before != steps.begin()) out.prev = *std::prev(before);
  if (auto after = steps.upper_bound(date); after != steps.end()) out.next = *after;

  out.stats = Bucket::from_trades(key, day_label(date), day_trades);
  out.trades.reserve(day_trades.size());
  for (const JournalTrade* t : day_trades) out.trades.push_back(*t);

  auto files = repo_.list_attachments("day", key);
  if (!files) return internal(files.error());
  for (StoredAttachment& f : *files) out.attachments.push_back(std::move(f.info));
  return out;
}

std::expected<ChecklistOutput, host::ToolErrorInfo> JournalService::save_checklist(const SaveChecklistInput& input) {
  // The normalised items are both stored and returned, so the caller sees the list as it was kept.
  ChecklistOutput out{normalise_checklist_items(input.items)};
  if (auto saved = repo_.save_checklist(out.items); !saved) return internal(saved.error());
  publish_journal_change("edit", {});
  return out;
}

std::expected<RecentDaysOutput, host::ToolErrorInfo> JournalService::recent_days(const RecentDaysInput& input) {
  const std::uint32_t limit = std::clamp<std::uint32_t>(input.limit, 1, kMostRecentDays);
  auto days = repo_.recent_days(limit);
  if (!days) return internal(days.error());
  const TradeList list = journal_trades();
  return RecentDaysOutput{recent_day_rows(*days, *list, input.accounts)};
}

// Tallies the trades by date first, then looks each day up once. Rows follow the order of the days
// given. No account list means all accounts, while an empty list matches none.
std::vector<RecentDay> recent_day_rows(const std::vector<DayText>& days, const std::vector<JournalTrade>& trades,
                                       const std::optional<std::vector<std::string>>& accounts) {
  struct DayTally {
    // Stays empty until a closed trade is met, which tells "nothing closed" from a net of 0.
    // Closed trades of +50 and -20 plus one open trade give net 30 and count 3.
    std::optional<double> net;
    std::uint32_t count = 0;
  };
  std::set<std::string_view> wanted;
  if (accounts)
    for (const std::string& a : *accounts) wanted.insert(a);
  std::map<core::CalendarDate, DayTally> by_date;
  for (const JournalTrade& t : trades) {
    if (accounts && !wanted.contains(t.account_id)) continue;
    DayTally& tally = by_date[t.trade_date];
    ++tally.count;
    if (t.status == TradeStatus::closed) tally.net = tally.net.value_or(0) + t.net_pnl;
  }
  std::vector<RecentDay> rows;
  rows.reserve(days.size());
  for (const DayText& day : days) {
    const auto date = core::CalendarDate::parse(day.day);
    // A day whose key does not parse is left out, so there can be fewer rows than days.
    if (!date) continue;
    RecentDay row{*date, day.content, std::nullopt, 0};
    if (const auto found = by_date.find(*date); found != by_date.end()) {
      row.net_pnl = found->second.net;
      row.trades = found->second.count;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace corvane::journal
