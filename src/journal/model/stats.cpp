/*
 * Builds the JSON descriptions of the statistics records: for each struct, one json_decl overload
 * ties JSON keys to pointers to the members that hold the values, with a line of help text for
 * each. The tag argument carries no data; its type only lets overload resolution pick the struct.
 * Each description is a function-local static, so it is built on the first call, once even when
 * several threads arrive together, and later calls return the same object. No figure is computed
 * here: the texts state what the code that fills the structs has to deliver.
 */
#include "journal/model/stats.hpp"

#include "core/json/declare.hpp"

namespace corvane::journal {

// The compiler checks the member pointers but not the key strings. Renaming a member breaks the
// build here, while a member added to the struct without a field line still compiles and is simply
// absent from the description. Members use underscores and keys camel case, so `win_rate_low`
// pairs with `winRateLow`.
const json::Record& json_decl(json::Tag<Overview>) {
  using O = Overview;
  // By their texts, recoveryFactor and calmar share the deepest drawdown as divisor, but calmar
  // first scales the net to a year. A net of 1,000 over 50 days with a deepest drawdown of 500
  // gives 2 for the first and 1,000 × 365 / 50 / 500 = 14.6 for the second. The floor of one day
  // keeps a very short span from dividing by nearly nothing.
  static const json::Record r =
      json::record<O>("Overview", "The headline statistics of a set of trades.")
          .field("all", &O::all, "The closed trades, measured as one bucket.")
          .field("open", &O::open, "Trades still open (not measured).")
          .field("winRateLow", &O::win_rate_low, "Wilson 95% interval of the win rate, percent.")
          .field("winRateHigh", &O::win_rate_high, "Upper end.")
          .field("payoffRatio", &O::payoff_ratio, "Average winner over average loser.")
          .field("largestWin", &O::largest_win, "Best trade.")
          .field("largestLoss", &O::largest_loss, "Worst trade.")
          .field("sharpe", &O::sharpe, "Mean over sample standard deviation of trade P&L (per trade, not annualized).")
          .field("sortino", &O::sortino, "Mean over the downside deviation of losing trades.")
          .field("avgWinR", &O::avg_win_r, "Average winner in R.")
          .field("avgLossR", &O::avg_loss_r, "Average loser in R (negative).")
          .field("maxDrawdown", &O::max_drawdown, "Deepest drawdown of the equity curve (money, from its peak).")
          .field("maxDrawdownPct", &O::max_drawdown_pct, "That drawdown as a percent of its peak.")
          .field("currentDrawdown", &O::current_drawdown, "How far the curve is below its peak now.")
          .field("recoveryFactor", &O::recovery_factor, "Net over the deepest drawdown.")
          .field("calmar", &O::calmar,
                 "Calmar ratio: the net annualized over the calendar span from the first entry to the last\n"
                 "exit (× 365 / days, a day at least) over the deepest drawdown, both in money; null without\n"
                 "a drawdown. (Both are in money because the journal keeps no account capital.)")
          .field("ulcerIndex", &O::ulcer_index, "Root mean square of drawdown percent over trades.")
          .field("timeInDrawdownPct", &O::time_in_drawdown_pct, "Share of trades closed below the curve's peak, percent.")
          .field("drawdowns", &O::drawdowns, "Drawdowns of at least $1.")
          .field("avgHoldSecs", &O::avg_hold_secs, "Average time held, seconds.")
          .field("avgHoldWinSecs", &O::avg_hold_win_secs, "Average time winners were held.")
          .field("avgHoldLossSecs", &O::avg_hold_loss_secs, "Average time losers were held.")
          .field("currentStreak", &O::current_streak,
                 "Current streak: positive wins, negative losses (a breakeven ends it).")
          .field("maxWinStreak", &O::max_win_streak, "Longest run of winners.")
          .field("maxLossStreak", &O::max_loss_streak, "Longest run of losers.")
          .field("kellyPct", &O::kelly_pct, "Kelly fraction measured from these trades, percent (0 without an edge).")
          .field("greenDays", &O::green_days, "Days with a profit.")
          .field("redDays", &O::red_days, "Days with a loss.")
          .field("avgDay", &O::avg_day, "Net per trading day.")
          .field("bestDay", &O::best_day, "Best day.")
          .field("worstDay", &O::worst_day, "Worst day.")
          .field("avgMae", &O::avg_mae, "Average MAE (money), over trades with bars.")
          .field("avgMfe", &O::avg_mfe, "Average MFE (money; hindsight).")
          .field("nExcursion", &O::n_excursion, "Trades with MAE/MFE.")
          .field("first", &O::first, "First trade's entry.")
          .field("last", &O::last, "Last trade's exit.");
  // The reference stays valid after the return because r has static storage; an automatic variable
  // here would leave the caller with a dangling one.
  return r;
}

// The peak counts from 0, not from the first trade, so a curve can be in drawdown from its first
// point. A first net of −50 gives equity −50, peak 0 and drawdown 50; a second of +80 gives equity
// 30, peak 30 and drawdown 0.
const json::Record& json_decl(json::Tag<EquityPoint>) {
  using E = EquityPoint;
  static const json::Record r =
      json::record<E>("EquityPoint", "One point of the equity curve (one per closed trade, by exit time).")
          .field("i", &E::i, "Trade number (1-based).")
          .field("tradeId", &E::trade_id, "Trade id.")
          .field("t", &E::t, "Exit time.")
          .field("pnl", &E::pnl, "The trade's net.")
          .field("equity", &E::equity, "Cumulative net.")
          .field("peak", &E::peak, "Highest cumulative net so far (from 0).")
          .field("drawdown", &E::drawdown, "Peak − equity.");
  return r;
}

// The times are those of trades' exits, so a period starts and ends on points of the equity curve.
// A fall from a peak of 400 to 300 has depth 100 and depthPct 25. A null `recovered` is what marks
// a drawdown that still lasts.
const json::Record& json_decl(json::Tag<DrawdownPeriod>) {
  using D = DrawdownPeriod;
  static const json::Record r =
      json::record<D>("DrawdownPeriod", "A drawdown: from a peak of the curve to its recovery.")
          .field("start", &D::start, "Exit time of the trade at the peak.")
          .field("trough", &D::trough, "Exit time at the trough.")
          .field("recovered", &D::recovered, "Exit time of the trade that recovered it; null while it lasts.")
          .field("peak", &D::peak, "Curve at the peak.")
          .field("depth", &D::depth, "Depth (money).")
          .field("depthPct", &D::depth_pct, "Depth as a percent of the peak.")
          .field("trades", &D::trades, "Trades closed below the peak.");
  return r;
}

// The run lists are histograms shifted by one: position k counts the runs of length k + 1. Winning
// runs of 1, 1 and 3 trades give winRuns [2, 0, 1], and inWinRuns then measures only the three
// trades of the last run, since single wins are left out of it.
const json::Record& json_decl(json::Tag<Streaks>) {
  using S = Streaks;
  static const json::Record r =
      json::record<S>("Streaks", "Streaks of winners and losers.")
          .field("winRuns", &S::win_runs, "How many winning runs of each length (index 0 = length 1).")
          .field("lossRuns", &S::loss_runs, "How many losing runs of each length.")
          .field("inWinRuns", &S::in_win_runs, "Trades inside winning runs of two or more.")
          .field("inLossRuns", &S::in_loss_runs, "Trades inside losing runs of two or more.");
  return r;
}

// The loss buckets overlap: a trade counted after one, two or three losers also comes right after
// a loser, so their counts must not be added to that of afterLoss. With loss, loss, win in order,
// the second loss falls under after1Loss and the win under after2Losses, because the length of the
// run just before the trade decides.
const json::Record& json_decl(json::Tag<Sequences>) {
  using S = Sequences;
  static const json::Record r =
      json::record<S>("Sequences", "The trade that follows an outcome, measured.")
          .field("afterWin", &S::after_win, "Trades right after a winner.")
          .field("afterLoss", &S::after_loss, "Trades right after a loser.")
          .field("after1Loss", &S::after1_loss, "After exactly one loser in a row.")
          .field("after2Losses", &S::after2_losses, "After two in a row.")
          .field("after3Losses", &S::after3_losses, "After three or more.")
          .field("tradesPerDayCorrelation", &S::trades_per_day_correlation,
                 "Pearson correlation of trades per day with that day's net (5 days or more).");
  return r;
}

// Not every list splits the trades into separate groups. A trade with two tags counts under both,
// so a net of +100 adds 200 to the sum over the tag buckets, and those sums cannot be checked
// against the overall net. The tradesPerDay list groups days by their number of trades.
const json::Record& json_decl(json::Tag<Breakdowns>) {
  using B = Breakdowns;
  // `&B::r` is qualified and so names the struct's member, not the static local r being
  // initialized here.
  static const json::Record r = json::record<B>("Breakdowns", "The breakdowns of a report.")
                                    .field("day", &B::day, "Per trade date.")
                                    .field("week", &B::week, "Per week (Monday).")
                                    .field("month", &B::month, "Per month.")
                                    .field("weekday", &B::weekday, "Per weekday of the trade date (Mon … Sun).")
                                    .field("hour", &B::hour, "Per entry hour.")
                                    .field("session", &B::session, "Per session of the entry.")
                                    .field("symbol", &B::symbol, "Per symbol.")
                                    .field("side", &B::side, "Long and short.")
                                    .field("setup", &B::setup, "Per setup (and none).")
                                    .field("tag", &B::tag, "Per tag (a trade counts under each of its tags).")
                                    .field("account", &B::account, "Per account.")
                                    .field("hold", &B::hold, "Per time held.")
                                    .field("size", &B::size, "Per position size.")
                                    .field("r", &B::r, "Per R range.")
                                    .field("plannedRr", &B::planned_rr, "Per planned reward to risk.")
                                    .field("tradesPerDay", &B::trades_per_day, "Days grouped by how many trades they had.")
                                    .field("emotion", &B::emotion, "Per mood.")
                                    .field("result", &B::result, "Per result (target, stop…).");
  return r;
}

// The figures do not share one base, so a rate must be read against the right count: nActivity
// covers trades with recorded activity, nPartial is a part of those, and nStop counts the trades a
// stop covered. The widened split and avgMoves, for example, concern only trades with a stop.
const json::Record& json_decl(json::Tag<StopBehaviour>) {
  using S = StopBehaviour;
  // Adjacent string literals are joined into one with nothing put between them. The `\n` at the
  // end of a piece is therefore what separates its last word from the first word of the next.
  static const json::Record r =
      json::record<S>("StopBehaviour",
                      "How the trader's stops were placed and managed, measured from the recorded order activity of\n"
                      "the closed trades. Every bucket carries its n; under 20 trades a rate is mostly noise.")
          .field("nActivity", &S::n_activity, "Closed trades with recorded activity.")
          .field("nPartial", &S::n_partial, "Of those, reconstructed in part (stored orders, the audit, a resync).")
          .field("nStop", &S::n_stop, "Closed trades a stop covered at some time.")
          .field("widened", &S::widened, "Stop widened at least once, never widened (trades with a stop).")
          .field("management", &S::management,
                 "Never moved, tightened once, tightened twice or more, widened at least once.")
          .field("breakeven", &S::breakeven,
                 "The stop reached the entry (then: stopped there or past it, the target, closed otherwise),\n"
                 "or never did.")
          .field("unprotected", &S::unprotected, "Time open with no working stop.")
          .field("endedBy", &S::ended_by, "How trades ended: stop, target, by hand, liquidation.")
          .field("firstMove", &S::first_move, "Time from the entry to the first stop move.")
          .field("avgInitialRisk", &S::avg_initial_risk, "Mean initial risk (money).")
          .field("avgInitialRiskTicks", &S::avg_initial_risk_ticks, "Mean initial risk in ticks.")
          .field("avgMoves", &S::avg_moves, "Mean stop moves per trade with a stop.")
          .field("avgUnprotectedSecs", &S::avg_unprotected_secs, "Mean seconds without a working stop.")
          .field("unprotectedPct", &S::unprotected_pct,
                 "Share of trades open a second or more without a stop, percent.")
          .field("recordedSince", &S::recorded_since,
                 "The earliest moment from which these trades' accounts are recorded as they change.");
  return r;
}

// With the year first and the month in two digits, plain text order of the month is also date
// order: `2023-12` sorts before `2024-01`.
const json::Record& json_decl(json::Tag<SymbolMonth>) {
  using S = SymbolMonth;
  static const json::Record r = json::record<S>("SymbolMonth", "One symbol's closed trades in one month.")
                                    .field("symbol", &S::symbol, "Symbol (`NQ`).")
                                    .field("month", &S::month, "Month of the trade dates, `YYYY-MM`.")
                                    .field("net", &S::net, "Net P&L.")
                                    .field("n", &S::n, "Closed trades.");
  return r;
}

// Holds the two counts and not the rate, so a reader divides for itself and has to handle a setup
// without trades: 12 followed of 16 is 75 percent, while 0 of 0 has no rate. JournalStats has no
// member of this type.
const json::Record& json_decl(json::Tag<RuleAdherence>) {
  using A = RuleAdherence;
  static const json::Record r = json::record<A>("RuleAdherence", "How often a rule was followed.")
                                    .field("ruleId", &A::rule_id, "Rule id.")
                                    .field("followed", &A::followed, "Trades it was ticked on.")
                                    .field("trades", &A::trades, "Trades of the setup.");
  return r;
}

// Alone among the records here this one describes what a caller sends, hence the calls the others
// lack. Both fields are marked as defaulted, and refuse_unknown asks that a misspelled key be
// turned away instead of silently changing what is returned.
const json::Record& json_decl(json::Tag<GetStatsInput>) {
  using I = GetStatsInput;
  // `defaulted()` names no field, so its place in the chain matters: keep each call directly after
  // the field it belongs to.
  static const json::Record r =
      json::record<I>("GetStatsInput", "`journal.get_stats` input.")
          .field("filter", &I::filter, "Which trades.")
          .defaulted()
          .field("compact", &I::compact,
                 "Leave out the equity curve and the per-day breakdown (smaller answers for agents).")
          .defaulted()
          .refuse_unknown();
  return r;
}

// The nested records have json_decl overloads of their own above, so a change to one of them also
// changes the shape of this output. The breakeven threshold and the time zone are sent along
// because outcomes and entry hours cannot be interpreted without them.
const json::Record& json_decl(json::Tag<JournalStats>) {
  using S = JournalStats;
  // The drawdowns list stops at the ten deepest, so its length is not the number of drawdowns;
  // that count is `drawdowns` in the overview, which takes those of at least $1.
  static const json::Record r =
      json::record<S>("JournalStats",
                      "`journal.get_stats` output: measured statistics of the closed trades a filter keeps.")
          .field("breakevenThreshold", &S::breakeven_threshold, "The breakeven band used (± money).")
          .field("timezone", &S::timezone, "The time zone clock times and entry hours are read in (the user’s).")
          .field("overview", &S::overview, "Headline statistics.")
          .field("equity", &S::equity, "The equity curve.")
          .field("drawdowns", &S::drawdowns, "The ten deepest drawdowns.")
          .field("by", &S::by, "Breakdowns.")
          .field("streaks", &S::streaks, "Streaks.")
          .field("sequences", &S::sequences, "What follows a win or a loss.")
          .field("behaviour", &S::behaviour, "How stops were placed and managed, from the recorded activity.")
          .field("bySymbolMonth", &S::by_symbol_month,
                 "Per symbol and month (of the trade date), by month then symbol.");
  return r;
}

}  // namespace corvane::journal
