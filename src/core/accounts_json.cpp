// JSON declarations of the account records.
#include "core/accounts.hpp"

namespace corvane::core {

// The empty tag parameter only selects the overload for a type. The declaration is a
// function-local static, which the language initialises once, on the first call, even when threads
// race for it; the returned reference stays valid after the call. The other declarations here work
// the same way.
const json::Enum& json_decl(json::Tag<Environment>) {
  // Each enumerator is paired with its word by name, so the JSON text does not depend on the
  // numeric values. Their order does matter to `greatest`, which compares them: `greatest(sim,
  // funded)` is `funded`. A new environment therefore needs the right place in the enum as well as
  // a word here.
  static const json::Enum e =
      json::enumeration<Environment>("Environment", "Trading environment. Drives every safety cue.")
          .word(Environment::paper, "paper", "Corvane's own paper broker.")
          .word(Environment::sim, "sim",
                "A broker-hosted simulation or test system (Rithmic Test, Rithmic Paper Trading).")
          .word(Environment::eval, "eval", "A prop-firm evaluation account.")
          .word(Environment::funded, "funded", "A funded prop account.")
          .word(Environment::live, "live", "A live brokerage account.");
  return e;
}

const json::Enum& json_decl(json::Tag<CredentialStore>) {
  // The words are separate literals: renaming an enumerator in C++ leaves the JSON unchanged,
  // while editing a word changes what is exchanged with other readers and writers of it.
  static const json::Enum e =
      json::enumeration<CredentialStore>("CredentialStore", "Where a secret lives.")
          .word(CredentialStore::keyring, "keyring", "The OS keyring (Secret Service on Linux).")
          .word(CredentialStore::dev_file, "dev_file",
                "Development fallback: `~/.config/corvane/credentials.env` (mode 600).");
  return e;
}

const json::Record& json_decl(json::Tag<CredentialRef>) {
  // Member pointers tie each key to its field, so removing or renaming a member fails to compile
  // here. Adding one does not: it would take part in the defaulted comparison but stay out of this
  // declaration until a `field` line is added. A default-constructed reference names the keyring
  // with an empty key.
  static const json::Record r = json::record<CredentialRef>("CredentialRef", "Where a saved secret is kept.")
                                    .field("store", &CredentialRef::store, "The store that keeps it.")
                                    .field("key", &CredentialRef::key, "Its key in that store.");
  return r;
}

const json::Enum& json_decl(json::Tag<RuleKind>) {
  // The description of a word is optional, as the first entry shows. `RuleBreach::rule` starts as
  // `daily_loss_limit`, so code that records a drawdown breach has to set the rule explicitly.
  static const json::Enum e =
      json::enumeration<RuleKind>("RuleKind",
                                  "Which prop rule a breach or a pre-trade refusal concerns.")
          .word(RuleKind::daily_loss_limit, "daily_loss_limit")
          .word(RuleKind::trailing_drawdown, "trailing_drawdown", "The trailing drawdown threshold.");
  return e;
}

const json::Record& json_decl(json::Tag<Restrictions>) {
  // JSON keys are spelled out by hand in camel case and not derived from the member names, so the
  // two can change independently. The struct's defaults, two false flags and an empty list, mean
  // an unrestricted account. The list holds plain strings, and nothing in an entry says whether it
  // is an instrument id or a root.
  static const json::Record r =
      json::record<Restrictions>("Restrictions", "Account-level restrictions.")
          .field("noCopyTrading", &Restrictions::no_copy_trading,
                 "Copying trades across accounts is banned by the firm.")
          .field("blockedInstruments", &Restrictions::blocked_instruments,
                 "Instruments or roots that may not be traded.")
          .field("loosenNextSession", &Restrictions::loosen_next_session,
                 "Loosening a rule takes effect next session only.");
  return r;
}

const json::Record& json_decl(json::Tag<TradingAccount>) {
  // Nothing here masks the account number: the member is declared as it stands, so whoever fills
  // `external_ref_masked` must already have shortened it. Program, rule set, group and masked
  // number are optional members, yet none is followed by `skip_if_none`, unlike the contract
  // limits in `RiskStatus`.
  static const json::Record r =
      json::record<TradingAccount>("TradingAccount", "The account orders are sent to.")
          .field("id", &TradingAccount::id, "Id (`paper-main`).")
          .field("displayName", &TradingAccount::display_name, "Display name.")
          .field("environment", &TradingAccount::environment,
                 "Environment; drives safety cues and the send-path guard.")
          .field("brokerId", &TradingAccount::broker_id, "Broker.")
          .field("connectionId", &TradingAccount::connection_id, "Connection used to reach it.")
          .field("programId", &TradingAccount::program_id, "Funding program, for prop accounts.")
          .field("ruleSetId", &TradingAccount::rule_set_id, "Rule set version in force.")
          .field("currency", &TradingAccount::currency, "Account currency.")
          .field("restrictions", &TradingAccount::restrictions, "Restrictions.")
          .field("groupId", &TradingAccount::group_id, "Group membership.")
          .field("externalRefMasked", &TradingAccount::external_ref_masked,
                 "Broker-side account number, masked for display (`\u2022\u2022\u2022\u20224821`). "
                 "Never the full number.");
  return r;
}

const json::Record& json_decl(json::Tag<AccountSummary>) {
  // The amounts are separate stored values and nothing here derives one from another, so whoever
  // fills the record must keep them consistent. A balance of 50,000 with open P&L of 250 goes with
  // a net liquidation value of 50,250. Open P&L and today's unrealized change differ for positions
  // held overnight: one that was up 300 at the start of the day and is up 250 now has 250 open but
  // -50 today.
  static const json::Record r =
      json::record<AccountSummary>("AccountSummary", "Balance summary of one account.")
          .field("accountId", &AccountSummary::account_id, "Account.")
          .field("balance", &AccountSummary::balance,
                 "Cash balance: starting balance plus realized P&L, less fees (open P&L "
                 "excluded).")
          .field("netLiq", &AccountSummary::net_liq, "Net liquidation value: balance plus open P&L.")
          .field("dayPnl", &AccountSummary::day_pnl,
                 "Today's P&L (realized + unrealized change today).")
          .field("realizedToday", &AccountSummary::realized_today, "Realized today (gross of fees).")
          .field("feesToday", &AccountSummary::fees_today, "Fees and commissions charged today.")
          .field("unrealizedToday", &AccountSummary::unrealized_today, "Unrealized change today.")
          .field("openPnl", &AccountSummary::open_pnl, "Open P&L of all positions since entry.")
          .field("buyingPower", &AccountSummary::buying_power, "Buying power.")
          .field("asOf", &AccountSummary::as_of, "As of.");
  return r;
}

const json::Record& json_decl(json::Tag<RuleBreach>) {
  // `RiskStatus` holds this record as an optional member, so its absence is what says that no
  // breach is recorded; a default-constructed breach would still name a rule. The message is
  // finished text for display, while `rule` is the field for code to branch on.
  static const json::Record r =
      json::record<RuleBreach>(
          "RuleBreach",
          "A breach of a prop rule: the account was flattened, its orders cancelled and it is "
          "locked.")
          .field("rule", &RuleBreach::rule, "The rule.")
          .field("at", &RuleBreach::at, "When it was breached.")
          .field("netLiq", &RuleBreach::net_liq, "Net liquidation value at the breach.")
          .field("message", &RuleBreach::message,
                 "What happened, in the trader's words (`Daily limit reached. Locked until "
                 "18:00.`).");
  return r;
}

const json::Record& json_decl(json::Tag<ContractLimits>) {
  // Each limit is optional on its own, so a missing limit stays distinct from a limit of 0, and a
  // broker may report one without the others.
  static const json::Record r =
      json::record<ContractLimits>(
          "ContractLimits",
          "A broker's account-wide contract limits, as its risk system reports them (Rithmic's "
          "RMS).")
          .field("buy", &ContractLimits::buy, "Contracts it allows held long.")
          .field("sell", &ContractLimits::sell, "Contracts it allows held short.")
          .field("perOrder", &ContractLimits::per_order, "Contracts it allows in one order.");
  return r;
}

const json::Record& json_decl(json::Tag<RiskStatus>) {
  // The record carries results worked out elsewhere. With 690 left of the daily limit and 3,040
  // above the drawdown threshold, `room` is 690, the smaller. The amounts are optional because an
  // account may lack one of the rules. `skip_if_none` is chained directly after `contractLimits`,
  // so a new field must not be put between the two.
  static const json::Record r =
      json::record<RiskStatus>(
          "RiskStatus",
          "Where an account stands against its prop rules (evaluation and funded accounts). Every "
          "amount is\ncomputed from the account's own fills and marks.")
          .field("accountId", &RiskStatus::account_id, "Account.")
          .field("dailyLossLimit", &RiskStatus::daily_loss_limit,
                 "Daily loss limit, measured from the day's starting net liquidation value.")
          .field("dailyLossRemaining", &RiskStatus::daily_loss_remaining,
                 "What can still be lost today before the limit binds (`$690 left today`); never "
                 "negative.")
          .field("trailingThreshold", &RiskStatus::trailing_threshold,
                 "The firm's drawdown threshold (trailing, static or end of day, as the firm sets "
                 "it): the net\nliquidation value that must never be reached.")
          .field("trailingRoom", &RiskStatus::trailing_room,
                 "Net liquidation value above the threshold (`$3,040 above the firm's drawdown`); "
                 "never negative.")
          .field("highWaterMark", &RiskStatus::high_water_mark,
                 "High-water mark of the net liquidation value the threshold trails.")
          .field("room", &RiskStatus::room,
                 "The smaller of the two rooms: what one more loss may cost before a rule binds.")
          .field("locked", &RiskStatus::locked,
                 "The account takes no new entries (exits still work).")
          .field("lockedUntil", &RiskStatus::locked_until, "Until when (the next session's open).")
          .field("breach", &RiskStatus::breach, "The breach that locked it.")
          .field("contractLimits", &RiskStatus::contract_limits,
                 "The broker's own account-wide contract limits, as its risk system reports them. "
                 "The\nbroker applies them itself, and may count a micro as a fraction of a mini.")
          .skip_if_none()
          .field("asOf", &RiskStatus::as_of, "As of.");
  return r;
}

}  // namespace corvane::core
