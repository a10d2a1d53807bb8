/*
 * Declares the JSON form of the calendar, compliance and recent-days records, one table per type,
 * chosen by tag. Each table pairs an outside name with a member and a description, and lives for
 * the rest of the program once first asked for. The three inputs refuse unknown fields; the
 * outputs do not ask for that. Nothing is computed here: defaults and ranges told in the
 * descriptions have to be carried out by the code that answers the call, so text and behaviour
 * must be changed together.
 */
#include "journal/model/calendar.hpp"

#include "core/json/declare.hpp"

namespace corvane::journal {

// `stats` is a whole bucket, whose own fields are declared with the bucket; a field added there
// shows up in this record's contents too.
const json::Record& json_decl(json::Tag<CalendarDay>) {
  using D = CalendarDay;
  static const json::Record r = json::record<D>("CalendarDay")
                                    .field("date", &D::date, "Trade date.")
                                    .field("stats", &D::stats, "Closed trades measured.")
                                    .field("journaled", &D::journaled, "The day has a journal entry.")
                                    .field("unreviewed", &D::unreviewed, "Closed trades not yet reviewed.");
  return r;
}

// The struct leaves absent dates empty, so the defaults are worked out elsewhere. By the text, a
// `from` of 2026-10-05 without a `to` runs to 2026-10-31.
const json::Record& json_decl(json::Tag<GetCalendarInput>) {
  using I = GetCalendarInput;
  static const json::Record r =
      json::record<I>("GetCalendarInput", "`journal.get_calendar` input.")
          .field("from", &I::from, "First date (default: the first of this month).").defaulted()
          .field("to", &I::to, "Last date (default: the end of `from`'s month).").defaulted()
          .field("filter", &I::filter, "Which trades (its dates are replaced by the range).").defaulted()
          .refuse_unknown();
  return r;
}

// `total` can't be had by averaging the days: a day with one winner (100) and a day with three
// losers (0) make a win rate of 25 over the range, not 50.
const json::Record& json_decl(json::Tag<CalendarOutput>) {
  using O = CalendarOutput;
  static const json::Record r =
      json::record<O>("CalendarOutput", "`journal.get_calendar` output: the days with trades or an entry.")
          .field("from", &O::from, "First date.")
          .field("to", &O::to, "Last date.")
          .field("days", &O::days, "Days with trades or an entry.")
          .field("total", &O::total, "The range measured as one bucket.")
          .field("journalStreak", &O::journal_streak,
                 "Trading days in a row journaled, back from the latest (non-trading days skipped).");
  return r;
}

// An absent filter is an empty optional, distinct from a filter that is present.
const json::Record& json_decl(json::Tag<GetComplianceInput>) {
  static const json::Record r =
      json::record<GetComplianceInput>("GetComplianceInput", "`journal.get_compliance` input.")
          .field("filter", &GetComplianceInput::filter, "Which trades.")
          .defaulted()
          .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<ComplianceByCategory>) {
  using C = ComplianceByCategory;
  static const json::Record r =
      json::record<C>("ComplianceByCategory",
                      "Rules followed per category, as a fraction (0–1) of the rules checked; null when no rule of\n"
                      "the category applied.")
          .field("entry", &C::entry, "Entry rules.")
          .field("exit", &C::exit, "Exit rules.")
          .field("risk", &C::risk, "Risk rules.")
          .field("management", &C::management, "Management rules.");
  return r;
}

// The category travels as plain text, so this table does not hold it to the four words named in
// its description.
const json::Record& json_decl(json::Tag<MissedRule>) {
  using M = MissedRule;
  static const json::Record r = json::record<M>("MissedRule", "A setup rule not followed, and on how many trades.")
                                    .field("ruleId", &M::rule_id, "Rule id.")
                                    .field("ruleName", &M::rule_name, "Its text.")
                                    .field("category", &M::category, "`entry`, `exit`, `risk` or `management`.")
                                    .field("setupId", &M::setup_id, "Its setup.")
                                    .field("setupName", &M::setup_name, "The setup's name.")
                                    .field("count", &M::count, "Trades it was not ticked on.");
  return r;
}

// Rules are weighed one by one, not trade by trade: two trades on a four-rule setup with 3 and 4
// rules ticked give 7 / 8 = 0.875. A rule missed on both adds 2 to its own count.
const json::Record& json_decl(json::Tag<ComplianceOutput>) {
  using O = ComplianceOutput;
  static const json::Record r =
      json::record<O>("ComplianceOutput",
                      "`journal.get_compliance` output: how often setup rules were followed over the closed trades "
                      "a filter keeps whose setup has rules. Every rule of a trade's\nsetup counts once per trade; a "
                      "rule not ticked counts as not followed.")
          .field("overall", &O::overall, "Rules followed over rules checked, 0–1; null without such trades.")
          .field("tradesWithSetups", &O::trades_with_setups, "Closed trades with a setup that has rules.")
          .field("byCategory", &O::by_category, "Per rule category.")
          .field("missed", &O::missed, "The rules missed most (ten at most), most first.");
  return r;
}

// `limit` is not marked as defaulted, unlike `accounts`.
const json::Record& json_decl(json::Tag<RecentDaysInput>) {
  using I = RecentDaysInput;
  static const json::Record r =
      json::record<I>("RecentDaysInput", "`journal.recent_days` input.")
          .field("limit", &I::limit, "Most days (1 to 100).")
          .field("accounts", &I::accounts,
                 "Accounts the days' P&L and trades are counted over (default every account).")
          .defaulted()
          .refuse_unknown();
  return r;
}

// The two figures cover different trades: a day with a single open trade has `trades` 1 and
// `netPnl` null.
const json::Record& json_decl(json::Tag<RecentDay>) {
  using D = RecentDay;
  static const json::Record r =
      json::record<D>("RecentDay", "A day's journal entry with what was traded that day.")
          .field("date", &D::date, "The date.")
          .field("content", &D::content, "The entry (Markdown).")
          .field("netPnl", &D::net_pnl, "Net P&L of the day's closed trades; null without any.")
          .field("trades", &D::trades, "The day's trades (by trade date, open ones too).");
  return r;
}

// The list is wrapped in a record, so more fields can be added beside it without changing its
// shape.
const json::Record& json_decl(json::Tag<RecentDaysOutput>) {
  static const json::Record r = json::record<RecentDaysOutput>("RecentDaysOutput", "`journal.recent_days` output.")
                                    .field("days", &RecentDaysOutput::days, "Days with an entry, newest first.");
  return r;
}

}  // namespace corvane::journal
