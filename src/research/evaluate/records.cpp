/*
 * Maps the fill cases, gates and results of a study's evaluation to JSON. Overload resolution on
 * `json::Tag<T>` picks the `json_decl` for a type, which ties JSON keys to member pointers and
 * gives them a describing text. The result records nest: an `Evaluation` holds `CaseResult`s, and
 * those hold splits and gate outcomes declared here too. A declaration is a function-local static,
 * built on the first call and shared by reference afterwards. Renaming a key or moving a `.field`
 * line changes the JSON form even when the C++ struct stays the same.
 */
#include "research/evaluate/records.hpp"

#include "core/json/declare.hpp"

namespace corvane::research {

namespace json = core::json;

std::vector<FillCase> FillCase::defaults() { return {{"base", 1.0}, {"stressed", 2.0}}; }

const json::Record& json_decl(json::Tag<FillCase>) {
  using F = FillCase;
  static const json::Record r =
      json::record<F>("FillCase", "One way fills can go: the adverse ticks every fill pays.")
          .field("name", &F::name, "`base`, `stressed`.")
          .field("slippageTicks", &F::slippage_ticks, "Adverse ticks per fill.");
  return r;
}

const json::Record& json_decl(json::Tag<Gates>) {
  using G = Gates;
  // `minTrades` has no `.defaulted`, although the struct starts it at 100, so gates that are given
  // have to state it. The four fields after it can be left off: `[150]` means 150 trades, no
  // win-rate floor and the three flags on. These defaults repeat the struct's initialisers; if the
  // two drift apart, an omitted field no longer equals a default-built `Gates`.
  static const json::Record r =
      json::record<G>("Gates", "The gates a study must pass, frozen with it.")
          .field("minTrades", &G::min_trades, "Trades the later sessions must hold.")
          .field("minWinRate", &G::min_win_rate,
                 "A floor on the later sessions' win rate, if the hypothesis is about it.")
          .defaulted()
          .field("ciAboveZero", &G::ci_above_zero,
                 "The later mean trade's 5-session block interval must sit above zero.")
          .defaulted(true)
          .field("eachHalfPositive", &G::each_half_positive,
                 "Each half of the later sessions must be positive on its own.")
          .defaulted(true)
          .field("developmentPositive", &G::development_positive,
                 "The development sessions must be positive too.")
          .defaulted(true);
  return r;
}

const json::Enum& json_decl(json::Tag<Verdict>) {
  // The words are tied to the enumerators by name, so reordering the enum leaves the written JSON
  // as it is.
  static const json::Enum e =
      json::enumeration<Verdict>("Verdict", "The verdict on this history.")
          .word(Verdict::qualified, "qualified", "Every gate passed in every fill case.")
          .word(Verdict::lead, "lead",
                "The later sessions are positive in the base case, but a gate failed.")
          .word(Verdict::rejected, "rejected", "Neither.");
  return e;
}

const json::Record& json_decl(json::Tag<SplitResult>) {
  using S = SplitResult;
  // `halves` borrows `Interval` as a plain pair, first half then second, so its first number may
  // be the larger one. `from` and `to` are both bar opens: a split of one bar has them equal.
  static const json::Record r =
      json::record<S>("SplitResult", "What one split of the history measured.")
          .field("sessions", &S::sessions, "Sessions in the split.")
          .field("from", &S::from, "Its first bar's open time.")
          .field("to", &S::to, "Its last bar's open time.")
          .field("metrics", &S::metrics, "The trades entered in it.")
          .field("tradesPerSession", &S::trades_per_session, "Trades per session.")
          .field("meanCiBlock5", &S::mean_ci_block5,
                 "The mean trade's 95% interval from a circular bootstrap of 5-session blocks.")
          .field("meanCiBlock20", &S::mean_ci_block20,
                 "The same with 20-session blocks (wider when sessions are correlated).")
          .field("halves", &S::halves, "Net P&L of its first and second half of sessions.");
  return r;
}

const json::Record& json_decl(json::Tag<GateResult>) {
  using G = GateResult;
  static const json::Record r =
      json::record<G>("GateResult", "One gate's outcome.")
          .field("gate", &G::gate, "What it asks, in words (`Later trades \u2265 100`).")
          .field("measured", &G::measured, "What was measured (`142`).")
          .field("passed", &G::passed, "Whether it passed.");
  return r;
}

const json::Record& json_decl(json::Tag<PlaceboResult>) {
  using P = PlaceboResult;
  // `percentile` is a fraction despite its name: a real mean above 180 of 200 placebo means gives
  // 0.9, and a tie does not count as beaten.
  static const json::Record r =
      json::record<P>("PlaceboResult",
                      "The placebo: the same trades (count, side, holding time) entered at random bars.")
          .field("runs", &P::runs, "Random runs made.")
          .field("realMean", &P::real_mean, "The strategy's later mean trade.")
          .field("placeboMedian", &P::placebo_median, "The placebo runs' median later mean trade.")
          .field("percentile", &P::percentile, "Share of placebo runs the strategy's mean beat (0\u20131).");
  return r;
}

const json::Record& json_decl(json::Tag<CaseResult>) {
  using C = CaseResult;
  // The member is `fill_case` because `case` is a C++ keyword; the JSON key has no such limit.
  static const json::Record r =
      json::record<C>("CaseResult", "One fill case's run over the whole history.")
          .field("case", &C::fill_case, "The fill case.")
          .field("development", &C::development, "The development sessions.")
          .field("later", &C::later, "The later sessions.")
          .field("gates", &C::gates, "Each gate, judged on this case.")
          .field("equity", &C::equity, "The curve over the whole history.")
          .field("trades", &C::trades,
                 "Every trade (the base case's are shown; others are kept for the audit).");
  return r;
}

const json::Record& json_decl(json::Tag<Evaluation>) {
  using E = Evaluation;
  // `laterFromSession` is a zero-based index: at 40, sessions 0 to 39 are development and session
  // 40 opens the later part.
  static const json::Record r =
      json::record<E>("Evaluation", "A study's run: each fill case, the placebo and the verdict.")
          .field("cases", &E::cases, "Each fill case, the base case first.")
          .field("placebo", &E::placebo, "The base case against its placebo, when asked for.")
          .field("verdict", &E::verdict, "The verdict on this history.")
          .field("reason", &E::reason, "Why, in one sentence.")
          .field("bars", &E::bars, "Bars read.")
          .field("sessions", &E::sessions, "Sessions read.")
          .field("laterFromSession", &E::later_from_session,
                 "The first later session's index (development sessions come before it).");
  return r;
}

}  // namespace corvane::research
