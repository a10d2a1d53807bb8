/*
 * Ties each JSON key of a StudySignal to its struct field by member pointer, together with the
 * text that documents it. No value is computed here: `at_bar` and `decide` fill the struct, and
 * this declaration only gives it its JSON shape. Optional fields are no exception to the rule that
 * every key is required, so a flat signal still carries `decidedAt` and both distances, as null.
 */
#include "research/study/signal.hpp"

#include "core/json/declare.hpp"
#include "core/value_codecs.hpp"

namespace corvane::research {

namespace json = core::json;

// The unnamed Tag argument carries no data; its type alone selects this overload among the
// `json_decl` functions.
const json::Record& json_decl(json::Tag<StudySignal>) {
  using S = StudySignal;
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid; the language makes that first initialisation safe between threads. Keep the fields in
  // the struct's order, since the array form has no keys to tell them apart.
  static const json::Record r =
      json::record<S>("StudySignal",
                      "`research.study_signal` output: where a study's strategy stands on the latest "
                      "closed bars.")
          .field("studyId", &S::study_id, "The study.")
          .field("name", &S::name, "Its name.")
          .field("generation", &S::generation, "Its generation.")
          .field("manifestHash", &S::manifest_hash, "What was frozen (none: a draft).")
          .field("instrument", &S::instrument, "The instrument it trades.")
          .field("tf", &S::tf, "Its bars' timeframe.")
          .field("barAt", &S::bar_at, "The open of the last closed bar it read.")
          .field("position", &S::position,
                 "The position its backtest holds after that bar, stops and targets included, in "
                 "contracts:\npositive long, negative short, 0 flat.")
          .field("decidedAt", &S::decided_at,
                 "The open of the bar it entered that position at, or of the bar that decided a "
                 "change for\nthe next bar; none: flat.")
          .field("stopDistance", &S::stop_distance,
                 "The stop, in price from the fill (the strategy's own, else the execution's stop "
                 "ticks).")
          .field("targetDistance", &S::target_distance, "The target, in price from the fill.")
          .field("reenters", &S::reenters,
                 "It set that position again on the last bar: after a stop or target closes a trade "
                 "it enters\nagain at the next bar's open, as its backtest does. False: it stays out "
                 "after a stop or\ntarget until its position changes.")
          .field("levelsMissing", &S::levels_missing,
                 "The latest sessions have no values of its level inputs yet: it holds nothing until "
                 "they do.")
          .field("nextAt", &S::next_at, "When the next bar closes, the earliest the position can change.");
  return r;
}

}  // namespace corvane::research
