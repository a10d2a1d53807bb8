#pragma once
// Paper accounts: the simulated accounts this program offers, the engine's record of
// one (money, trading day, the day's marks and counters) and its day operations. A
// paper account's trading day is the `cme_globex` trade date, whatever it trades; it
// changes at the Globex open, 18:00 New York time. Plain values, safe from any thread.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/accounts.hpp"
#include "core/instrument.hpp"
#include "core/json/declare.hpp"
#include "core/money.hpp"
#include "core/time.hpp"
#include "core/value_codecs.hpp"

namespace corvane::broker::paper {

inline constexpr std::string_view kPaperConnectionId = "paper";
inline constexpr std::string_view kPaperBrokerId = "corvane-paper";

// One paper account the program offers.
struct PaperAccountSeed {
  core::AccountId id;
  std::string display_name;
  core::ExactDecimal starting_balance;
  // The id and name under which an older store may still hold the account.
  std::optional<std::pair<core::AccountId, std::string>> former;
  core::Environment environment = core::Environment::paper;
};

// What this build offers: "paper-main", "Paper", 100,000 USD.
const std::vector<PaperAccountSeed>& default_paper_accounts();

// The `cme_globex` trade date of an instant: the paper accounts' trading day.
core::CalendarDate paper_trade_date(core::Timestamp t);

struct PaperAccount {
  core::TradingAccount account;
  core::Money starting_balance;
  core::Money balance;
  core::DateText day;
  core::Money day_start_net_liq;
  // Instruments whose positions' open P&L is not yet in `day_start_net_liq`.
  std::vector<core::InstrumentId> awaiting_day_mark;
  core::Money realized_today;  // gross of fees
  core::Money fees_today;

  static PaperAccount open(const PaperAccountSeed& definition, std::string_view connection_id,
                           core::Timestamp now);
  // Starts a new trading day when now's trade date differs from `day`: the day's
  // net liquidation, the instruments still to mark, counters back to zero.
  bool roll_day(core::Timestamp now, const core::Money& net_liq, std::vector<core::InstrumentId> to_mark);
  // Books one fill: balance += realized - fee; the day's counters follow.
  void book_fill(const core::ExactDecimal& realized, const core::ExactDecimal& fee);
  // Adds a position's open P&L at the day's mark, once, when the instrument awaits it.
  bool mark_day(const core::InstrumentId& instrument, const core::ExactDecimal& amount);

  friend bool operator==(const PaperAccount&, const PaperAccount&) = default;
};

const core::json::Record& json_decl(core::json::Tag<PaperAccount>);

}  // namespace corvane::broker::paper
