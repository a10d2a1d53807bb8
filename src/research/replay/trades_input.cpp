/*
 * Declares the JSON shape of a trade and of the study input that holds a list of them. Each record
 * is built on the first call and shared by later ones. The order of the fields is also the order
 * of the array form, so moving one changes what callers must send.
 */
#include "research/replay/trades_input.hpp"

#include "core/json/declare.hpp"
#include "core/value_codecs.hpp"

namespace corvane::research {

namespace json = core::json;

const json::Record& json_decl(json::Tag<ReplayTrade>) {
  using T = ReplayTrade;
  // Unknown keys are not refused here, so trades can be handed over with whatever else the journal
  // lists for them.
  static const json::Record r =
      json::record<T>("ReplayTrade", "A closed trade to replay.")
          .field("instrument", &T::instrument, "The exact instrument (`NQZ6.CME`).")
          .field("side", &T::side, "`buy` for a long, `sell` for a short.")
          .field("qty", &T::qty, "Contracts.")
          .field("openedAt", &T::opened_at, "The entry.")
          .field("closedAt", &T::closed_at, "The exit.");
  return r;
}

const json::Record& json_decl(json::Tag<StudyTradesInput>) {
  using I = StudyTradesInput;
  // Refusing unknown keys makes a misspelt hypothesis an error, where it would otherwise be
  // silently replaced by the default sentence.
  static const json::Record r =
      json::record<I>("StudyTradesInput", "`research.study_trades` input: trades to measure as a study.")
          .field("name", &I::name, "The study's name.")
          .field("hypothesis", &I::hypothesis,
                 "What is expected of these trades; none: that they pay after costs and beat the same "
                 "trades\nat random bars.")
          .defaulted()
          .field("trades", &I::trades,
                 "Closed trades, from `journal.list_trades` (`instrument`, `side`, `qty`, `openedAt`,\n"
                 "`closedAt`).")
          .refuse_unknown();
  return r;
}

}  // namespace corvane::research
