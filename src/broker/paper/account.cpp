/*
 * Keeps the money side of a simulated account: it opens one from a seed, books fills into cash and
 * day counters, and moves it from one trading day to the next. The day's opening net liquidation
 * is settled in two steps: `roll_day` sets a base and a list of instruments, then `mark_day` adds
 * the open P&L of each as it becomes known. Fills change the balance and counters but leave that
 * opening figure alone.
 */
#include "broker/paper/account.hpp"

#include <algorithm>

#include "core/calendar.hpp"

namespace corvane::broker::paper {

namespace json = core::json;

// Built on the first call and kept for the program's life, so callers may hold the reference.
const std::vector<PaperAccountSeed>& default_paper_accounts() {
  static const std::vector<PaperAccountSeed> defs{
      {core::AccountId("paper-main"), "Paper", core::ExactDecimal(100000),
       std::pair<core::AccountId, std::string>(core::AccountId("paper-main"), "paper-main"),
       core::Environment::paper}};
  return defs;
}

core::CalendarDate paper_trade_date(core::Timestamp t) {
  return core::trade_date(core::SessionCalendar::cme_globex, t);
}

// A new account has no positions to mark, so the awaiting list stays empty and the day starts at
// the full starting balance.
PaperAccount PaperAccount::open(const PaperAccountSeed& definition, std::string_view connection_id,
                                core::Timestamp now) {
  PaperAccount a;
  a.account.id = definition.id;
  a.account.display_name = definition.display_name;
  a.account.environment = definition.environment;
  a.account.broker_id = core::BrokerId(std::string(kPaperBrokerId));
  a.account.connection_id = core::ConnectionId(std::string(connection_id));
  a.account.currency = core::Currency::kUsd;
  a.starting_balance = core::Money{definition.starting_balance, core::Currency::kUsd};
  a.balance = a.starting_balance;
  a.day_start_net_liq = a.starting_balance;
  a.day = paper_trade_date(now);
  a.realized_today = core::Money{core::ExactDecimal{}, core::Currency::kUsd};
  a.fees_today = a.realized_today;
  return a;
}

// Within the same trade date nothing changes and the result is false, so it can be called
// repeatedly. `net_liq` must leave out the open P&L of the instruments in `to_mark`, or `mark_day`
// would count it twice. The new list replaces whatever was still waiting from the previous day.
bool PaperAccount::roll_day(core::Timestamp now, const core::Money& net_liq, std::vector<core::InstrumentId> to_mark) {
  auto today = paper_trade_date(now);
  if (today == day) return false;
  day = today;
  day_start_net_liq = net_liq;
  awaiting_day_mark = std::move(to_mark);
  realized_today = core::Money{core::ExactDecimal{}, balance.currency};
  fees_today = core::Money{core::ExactDecimal{}, balance.currency};
  return true;
}

// With realized 50 and fee 2, the balance rises by 48, `realized_today` by 50 and `fees_today` by
// 2.
void PaperAccount::book_fill(const core::ExactDecimal& realized, const core::ExactDecimal& fee) {
  auto net = realized.checked_sub(fee).value_or(core::ExactDecimal{});
  balance.amount = balance.amount.checked_add(net).value_or(balance.amount);
  realized_today.amount = realized_today.amount.checked_add(realized).value_or(realized_today.amount);
  fees_today.amount = fees_today.amount.checked_add(fee).value_or(fees_today.amount);
}

bool PaperAccount::mark_day(const core::InstrumentId& instrument, const core::ExactDecimal& amount) {
  auto it = std::find(awaiting_day_mark.begin(), awaiting_day_mark.end(), instrument);
  if (it == awaiting_day_mark.end()) return false;
  // Removing the entry is what makes the mark count once: from a base of 100000, a mark of 250
  // gives 100250, and a repeat for that instrument returns false above.
  awaiting_day_mark.erase(it);
  day_start_net_liq.amount = day_start_net_liq.amount.checked_add(amount).value_or(day_start_net_liq.amount);
  return true;
}

// The quoted keys are the JSON form of the account, so renaming one changes what is written and
// read.
const json::Record& json_decl(json::Tag<PaperAccount>) {
  static const json::Record r =
      json::record<PaperAccount>("PaperAccount", "A simulated account of this program.")
          .field("account", &PaperAccount::account, "The account's identity.")
          .field("startingBalance", &PaperAccount::starting_balance, "The balance it started with.")
          .field("balance", &PaperAccount::balance, "Cash: the start plus realized P&L, less fees.")
          .field("day", &PaperAccount::day, "The trade date of its current trading day.")
          .field("dayStartNetLiq", &PaperAccount::day_start_net_liq, "Net liquidation at the start of the day.")
          .field("awaitingDayMark", &PaperAccount::awaiting_day_mark,
                 "Instruments whose open P&L is not yet in the day's start.")
          .defaulted()
          .field("realizedToday", &PaperAccount::realized_today, "Realized P&L of the day, gross of fees.")
          .field("feesToday", &PaperAccount::fees_today, "Fees of the day.");
  return r;
}

}  // namespace corvane::broker::paper
