/*
 * Answers a request for an account's fills since a given time, first filling the gaps in what is
 * recorded. replay_fill_days has today's fills replayed if needed, then loads the older trade
 * dates that are not yet known complete, and at last reads the answer from the account table. The
 * loader splits the period into ranges, halves those whose answer reaches the cap, and records
 * each range as it arrives. The account's completeness marks decide what is asked, and they are
 * read and moved while fills_lock is held, so parallel calls don't load the same days twice.
 */
#include "rithmic/account/fill_days.hpp"

#include <algorithm>
#include <deque>

#include <spdlog/spdlog.h>

#include "core/calendar.hpp"
#include "rithmic/account/account_load.hpp"
#include "rithmic/account/notifications.hpp"
#include "rithmic/account/order_routing.hpp"
#include "rithmic/proto/order.pb.h"
#include "rithmic/wire.hpp"

namespace corvane::rithmic {
namespace asio = boost::asio;
namespace rp = corvane::rprotocol;

namespace {

// An account without a creation time is asked for this far back.
constexpr std::int64_t kLookBackNs = 92LL * 86'400 * 1'000'000'000;

// The exchange's trade date, not the UTC date: an evening execution can belong to the next day.
// Marks and history requests count in these dates.
core::CalendarDate trade_date_of(core::Timestamp t) { return core::trade_date(core::SessionCalendar::cme_globex, t); }

// For n as YYYYMMDD, n / 100 is YYYYMM and % 100 leaves the month. The mark's 0 for "none" is no
// date, so callers test for it first.
core::CalendarDate date_of_number(std::int32_t n) {
  return core::CalendarDate(n / 10'000, static_cast<unsigned>(n / 100 % 100), static_cast<unsigned>(n % 100));
}

// The pointer goes into the table, so it may be used only inside the read or change callback that
// supplied the table.
const RithmicAccount* find(const AccountTable& accounts, const core::AccountId& id) {
  for (const auto& a : accounts)
    if (a.entry.account_id == id) return &a;
  return nullptr;
}
RithmicAccount* find(AccountTable& accounts, const core::AccountId& id) {
  for (auto& a : accounts)
    if (a.entry.account_id == id) return &a;
  return nullptr;
}

broker::BrokerResult<std::vector<core::Fill>> recorded_fills(const AccountConnection& c, const core::AccountId& account,
                                                             core::Timestamp since) {
  // No value means the account is unknown, while an empty list means it has no fills in the
  // period. The comparison with since is by time, because history arrives in whole trade dates and
  // can hold earlier fills of the first day.
  auto found = c.read([&](const AccountTable& accounts) -> std::optional<std::vector<core::Fill>> {
    const auto* a = find(accounts, account);
    if (!a) return std::nullopt;
    std::vector<core::Fill> out;
    for (const auto& f : a->fills)
      if (f.ts >= since) out.push_back(f);
    return out;
  });
  if (!found) return std::unexpected(c.account_missing(account));
  return std::move(*found);
}

// The fill history of trade dates first .. last, 30 days a request; an answer that fills
// the cap is asked again in halves, unless it is one day.
asio::awaitable<std::optional<broker::BrokerError>> load_fill_history(AccountConnection& c, const AccountPlants& plants,
                                                                      const core::AccountId& account,
                                                                      core::CalendarDate first,
                                                                      core::CalendarDate last) {
  const auto handle = plants.order_handles.find(account);
  if (handle == plants.order_handles.end()) co_return broker::BrokerError::no_account(account);
  const auto ranges = fill_history_ranges(first, last);
  std::deque<TradeDateRange> queue(ranges.begin(), ranges.end());
  while (!queue.empty()) {
    const auto range = queue.front();
    queue.pop_front();
    rp::RequestShowFillHistory request;
    request.set_template_id(3512);
    request.set_fcm_id(handle->second.fcm_id);
    request.set_ib_id(handle->second.ib_id);
    request.set_account_id(handle->second.account_id);
    request.set_index_format("trade_date");
    request.set_start_index(date_number(range.first));
    request.set_finish_index(date_number(range.last));
    request.set_max_record_count(static_cast<std::int32_t>(kFillHistoryMost));
    auto answers = co_await c.guarded_request(plants.order, request);
    // Ranges recorded before a failure stay in the table, but the caller then leaves the
    // completeness mark where it was, so a later call asks for the period again.
    if (!answers) co_return answers.error();
    if (auto refusal = answer_refusal(c, *answers)) co_return broker::BrokerError::rejected(*refusal);

    // The message that closes the answer carries a response code and is not a fill.
    std::vector<const rp::ResponseShowFillHistory*> fills;
    for (const auto& m : *answers)
      if (const auto* f = dynamic_cast<const rp::ResponseShowFillHistory*>(m.get()); f && f->rp_code_size() == 0)
        fills.push_back(f);
    // An answer at the cap may have been cut off. It is dropped unrecorded, and the two halves
    // bring its fills again.
    if (fills.size() >= kFillHistoryMost) {
      if (range.first != range.last) {
        const auto [early, late] = split_range(range);
        // The later half is pushed first so that the earlier one ends up in front, which keeps the
        // dates ascending.
        queue.push_front(late);
        queue.push_front(early);
        continue;
      }
      // One day can't be halved, so what came is recorded and the possible gap is only logged.
      spdlog::warn("corvane_rithmic::broker: rithmic fill history is full for one trade date; that day may be missing "
                   "fills provider={}",
                   c.connection_id());
    }
    // Each range has its own change, so the table is not locked while Rithmic is being asked. The
    // account is looked up anew because it may have gone during that wait.
    c.change([&](AccountTable& accounts, Events&) {
      auto* a = find(accounts, account);
      if (!a) return;
      for (const auto* m : fills) {
        auto fill = fill_from_history(*m, a->context(c.connection_id()));
        if (!fill) continue;
        // The history names a basket, but the account's orders go by order id, so the fill is tied
        // to its order through the account's own records.
        if (m->has_basket_id() && !m->basket_id().empty())
          fill->order_id = core::OrderId(order_id_for_basket(*a, c.connection_id(), m->basket_id()));
        record_fill(*a, std::move(*fill));
      }
    });
  }
  co_return std::nullopt;
}

}  // namespace

// Both ends are inclusive, hence the - 1: 70 days become ranges of 30, 30 and 10. If first is
// after last, the list is empty.
std::vector<TradeDateRange> fill_history_ranges(core::CalendarDate first, core::CalendarDate last) {
  std::vector<TradeDateRange> out;
  for (auto d = first; d <= last;) {
    const auto end = std::min(core::add_days(d, kFillHistoryRangeDays - 1), last);
    out.push_back({d, end});
    d = core::add_days(end, 1);
  }
  return out;
}

// Needs at least two days; one day would give an empty first half. n is the day count less one: 30
// days give n = 29 and a first end 14 days on, so 15 and 15; three days split into 1 and 2.
std::pair<TradeDateRange, TradeDateRange> split_range(const TradeDateRange& range) {
  const auto n = (range.last.days() - range.first.days()).count();
  const auto first_end = core::add_days(range.first, static_cast<int>((n + 1) / 2 - 1));
  return {{range.first, first_end}, {core::add_days(first_end, 1), range.last}};
}

asio::awaitable<broker::BrokerResult<std::vector<core::Fill>>> replay_fill_days(AccountConnection& c,
                                                                               const core::AccountId& account,
                                                                               core::Timestamp since) {
  using R = broker::BrokerResult<std::vector<core::Fill>>;
  const auto now = c.clock()->utc_now();
  // The outer optional is empty for an unknown account, the inner one for an account without a
  // creation time. Only the first is an error.
  const auto created = c.read([&](const AccountTable& accounts) -> std::optional<std::optional<core::Timestamp>> {
    const auto* a = find(accounts, account);
    if (!a) return std::nullopt;
    return a->entry.created_at;
  });
  if (!created) co_return R(std::unexpected(c.account_missing(account)));
  const auto from = created->value_or(core::Timestamp(now.ns - kLookBackNs));
  // The later of the two times wins, so nothing is asked from before the account existed or beyond
  // the look-back.
  const auto start = trade_date_of(core::Timestamp(std::max(since.ns, from.ns)));

  const auto plants = c.plants();
  if (!plants) {
    // Without the plants nothing can be asked: the recorded fills answer only when they
    // are known complete for the whole period, today included.
    const auto marks = c.fill_marks(account);
    if (!marks) co_return R(std::unexpected(c.account_missing(account)));
    if (marks->today_fills_complete && marks->fills_complete_since != 0 &&
        date_number(start) >= marks->fills_complete_since)
      co_return recorded_fills(c, account, since);
    co_return R(std::unexpected(broker::BrokerError::unavailable(c.state_text())));
  }

  {
    auto fills_guard = co_await c.fills_lock().lock();
    // Read after the lock is granted: a call that held it before may have completed the days
    // wanted here.
    auto marks = c.fill_marks(account);
    if (!marks) co_return R(std::unexpected(broker::BrokerError::no_account(account)));
    if (!marks->today_fills_complete) {
      if (auto failed = co_await replay_today_fills_locked(c, *plants, account)) co_return R(std::unexpected(*failed));
      // The replay changes the marks, so the copy taken before it is out of date.
      marks = c.fill_marks(account);
      if (!marks) co_return R(std::unexpected(broker::BrokerError::no_account(account)));
      // Never a partial list: today's executions were not all received.
      if (!marks->today_fills_complete)
        co_return R(std::unexpected(broker::BrokerError::unavailable(
            "Rithmic has not sent all of today's fills of this account yet; try again in a moment.")));
    }
    if (marks->fills_complete_since != 0) {
      // Only days before the mark are missing. With the mark on the 10th and a start on the 3rd,
      // the 3rd to the 9th are loaded and the mark moves to the 3rd; a later call from the 5th
      // finds end before first and asks nothing.
      const auto end = core::add_days(date_of_number(marks->fills_complete_since), -1);
      auto first = start;
      if (*created) first = std::max(first, trade_date_of(**created));
      if (end >= first) {
        if (auto failed = co_await load_fill_history(c, *plants, account, first, end))
          co_return R(std::unexpected(*failed));
        const auto s = date_number(start);
        // Runs only after the whole load succeeded, and moves the mark back in time, never
        // forward, so a shorter request can't shrink the period known to be complete.
        c.change([&](AccountTable& accounts, Events&) {
          if (auto* a = find(accounts, account); a && (a->fills_complete_since == 0 || a->fills_complete_since > s))
            a->fills_complete_since = s;
        });
      }
    }
  }
  co_return recorded_fills(c, account, since);
}

}  // namespace corvane::rithmic
