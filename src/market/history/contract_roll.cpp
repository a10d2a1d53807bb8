/*
 * Steps back quarter by quarter from a futures contract to the ones before it and uses their roll
 * dates to decide which contract serves each day of a pull. plan_pull_days builds the schedule
 * first: front_month_schedule calls previous_contract repeatedly for a root, while a dated
 * contract gets one unbounded entry. It then hands over the contracts' facts through the keep
 * callback and matches the ended sessions against the schedule. The schedule stays newest first
 * from end to end, because the match takes the first entry that fits.
 */
#include "market/history/contract_roll.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/bar_buckets.hpp"
#include "core/calendar.hpp"
#include "core/saturate.hpp"
#include "core/text.hpp"
#include "market/history/history_spans.hpp"
#include "market/replay/replay_day.hpp"

namespace corvane::market {

namespace {

// Bounds the walk back: eight steps add up to eight entries, and the closing unbounded entry makes
// nine.
constexpr int kMaxEarlierContracts = 8;
// Used when the connection states no limit; it equals a stated reach of 400 under the minus-one
// rule in plan_pull_days.
constexpr std::int64_t kDefaultReachCutoffDays = 399;

}  // namespace

core::ContractMonth previous_quarter(core::ContractMonth month) {
  // Integer division drops the month to the start of its calendar quarter, and the month before
  // that is the answer: June gives 5 / 3 * 3 + 1 = 4, hence March. May gives March too, so the
  // input need not be a quarterly month, but it must be 1 to 12.
  const unsigned quarter_start = (month.month - 1) / 3 * 3 + 1;  // 1, 4, 7 or 10
  if (quarter_start == 1) return {month.year - 1, 12};
  return {month.year, quarter_start - 1};
}

boost::asio::awaitable<std::optional<PreviousContract>> previous_contract(MarketRouter& router,
                                                                         MarketDataProvider& connection,
                                                                         const core::ExchangeContract& contract,
                                                                         core::ContractMonth month,
                                                                         core::CalendarDate date) {
  const auto before = previous_quarter(month);
  auto wanted = core::ExchangeContract::make(contract.exchange, contract.root, before);
  auto listed = co_await router.contract_instrument_on(std::string(connection.id()), std::move(wanted));
  if (!listed || !*listed) co_return std::nullopt;
  auto instrument = (**listed).id.str();
  auto facts = co_await connection.contract_details(instrument);
  // A failed lookup, a missing roll date and a roll still ahead of `date` all end the walk the
  // same way; a roll on `date` itself counts as done.
  if (!facts || !facts->roll_date || *facts->roll_date > date) co_return std::nullopt;
  co_return PreviousContract{std::move(instrument), before, *facts->roll_date};
}

boost::asio::awaitable<std::vector<ScheduleEntry>> front_month_schedule(MarketRouter& router,
                                                                        MarketDataProvider& connection,
                                                                        const core::Instrument& instrument,
                                                                        const core::ContractSpec& facts,
                                                                        core::CalendarDate from,
                                                                        core::CalendarDate today) {
  const auto contract = contract_as_of_today(instrument);
  if (!contract || !facts.roll_date || !contract->expiry)
    co_return std::vector<ScheduleEntry>{{instrument.id.str(), std::nullopt}};
  std::vector<ScheduleEntry> schedule;
  std::string current = instrument.id.str();
  auto month = *contract->expiry;
  // A contract's start is its predecessor's roll date, so `current` is pushed one step late, once
  // that date is known. With June as current, March rolled on 16 March and December on 15
  // December, a pull from 5 January gets June from 16 March and March from 15 December, then
  // stops.
  for (int step = 0; step < kMaxEarlierContracts; ++step) {
    auto previous = co_await previous_contract(router, connection, *contract, month, today);
    if (!previous) break;
    schedule.push_back({std::move(current), previous->roll_date});
    current = std::move(previous->instrument);
    month = previous->month;
    // Nothing before `from` is wanted: the predecessor itself gets no entry.
    if (previous->roll_date <= from) co_return schedule;
  }
  // Reached when the chain breaks or the step limit is hit: the oldest contract found takes all
  // earlier dates, so no day is left without a contract.
  schedule.push_back({std::move(current), std::nullopt});
  co_return schedule;
}

boost::asio::awaitable<std::expected<PullPlan, std::string>> plan_pull_days(
    const core::PullRequest& request, const core::Instrument& instrument, const core::ContractSpec& facts,
    ProviderPtr connection, MarketRouter& router, const KeepContracts& keep, core::Timestamp now) {
  const auto calendar = facts.sessions;
  const auto today = core::trade_date(calendar, now);

  std::vector<ScheduleEntry> schedule;
  const auto contract = contract_as_of_today(instrument);
  const bool follows_roll =
      contract && contract->expiry && core::equals_ascii_ci(core::trim_unicode_whitespace(request.instrument), contract->root);
  if (follows_roll) schedule = co_await front_month_schedule(router, *connection, instrument, facts, request.from, today);
  else schedule.push_back({instrument.id.str(), std::nullopt});

  std::vector<core::ContractSpec> kept;
  for (const auto& entry : schedule) {
    // A contract whose facts can't be had is left out of what is kept but stays in the schedule,
    // so its days are still planned.
    auto entry_facts = co_await connection->contract_details(entry.instrument);
    if (entry_facts) kept.push_back(std::move(*entry_facts));
  }
  if (keep) co_await keep(std::string(connection->id()), std::move(kept));

  // Sessions that opened before the connection's reach are out of it. A reach of
  // 0 days puts every day out of reach.
  const auto reach = connection->capabilities().max_intraday_history_days;
  // A reach of 30 puts the cutoff 29 days before now. A reach of 0 gives -1, which moves the
  // cutoff one day past now.
  const std::int64_t days_back = reach ? std::int64_t{*reach} - 1 : kDefaultReachCutoffDays;
  const auto cutoff = core::saturating_add(now.ns, -core::saturating_mul(days_back, kDayNs));

  const std::string source(connection->id());
  PullPlan plan;
  plan.id = request.id();
  plan.instrument = request.instrument;
  plan.from = request.from;
  plan.to = request.to;
  plan.scope = request.scope;
  plan.created = now;
  plan.calendar = calendar;
  for (const auto& session : core::sessions_between(calendar, request.from, std::min(request.to, today))) {
    const auto spans = core::session_spans(calendar, session.trade_date, request.scope);
    // The last span's end decides whether the day is over, so a session still trading within the
    // scope is left out of the plan.
    if (spans.empty() || spans.back().end > now) continue;
    // Entries run newest first, so the first start on or before the trade date belongs to the
    // latest contract already in front. In any other order an older contract could win.
    const auto serving = std::find_if(schedule.begin(), schedule.end(), [&](const ScheduleEntry& e) {
      return !e.start || *e.start <= session.trade_date;
    });
    if (serving == schedule.end()) continue;
    plan.days.push_back({session.trade_date, serving->instrument, source, session.open.ns < cutoff});
  }
  co_return plan;
}

}  // namespace corvane::market
