/*
 * Declares how a strategy is read from and written to JSON. Each variant has a record of its own
 * fields, and a tagged union chooses between the records by the `kind` word. A study's `strategy`
 * field goes through that union, so the texts here also document what a script must export and
 * return.
 */
#include "research/study/strategy.hpp"

#include "core/json/declare.hpp"

namespace corvane::research {

namespace json = core::json;

const json::Record& json_decl(json::Tag<RulesStrategy>) {
  static const json::Record r = json::struct_variant<RulesStrategy>("Strategy", "Rules")
                                    .field("rule", &RulesStrategy::rule, "The rule and its parameters.");
  return r;
}

const json::Record& json_decl(json::Tag<ScriptStrategy>) {
  using S = ScriptStrategy;
  // `code` has no default, so it must be present, though an empty string still reads and is left
  // for `Study::validate` to refuse.
  static const json::Record r =
      json::struct_variant<S>("Strategy", "Script")
          .field("code", &S::code, "The code.")
          .field("inputs", &S::inputs,
                 "Values for the inputs it declares (`export const strategy = { inputs }`); the rest\n"
                 "take their defaults.")
          .defaulted()
          .field("freeParameters", &S::free_parameters,
                 "Free parameters, for the research budget: at least the inputs it declares.")
          .defaulted();
  return r;
}

const json::Union& json_decl(json::Tag<Strategy>) {
  // A new kind needs an entry here and an alternative in `Strategy`; `Study::default_family` also
  // has to learn it, since it names everything but `RulesStrategy` "script".
  static const json::Union u =
      json::tagged_union<Strategy>("Strategy", "kind", "How a study's strategy decides.")
          .variant<RulesStrategy>("rules", "A built-in rule.")
          .variant<ScriptStrategy>(
              "script",
              "JavaScript run by Corvane's own engine (every platform): `export function positions(bars,\n"
              "inputs)` returns a target position per bar (NaN for no change), or `{ position,\n"
              "stopDistance, targetDistance }` with a trade's bracket in price from its fill, decided on\n"
              "the bar that decides the trade. Each decision acts at the next bar's open.");
  return u;
}

}  // namespace corvane::research
