/*
 * Declares how Platform and RowError appear in JSON: the word for each enumerator, the key for
 * each field, and a description of each. The overloads are told apart by their Tag argument alone,
 * and each returns a reference to a declaration that lives until the program ends.
 */
#include "journal/import/platform.hpp"

#include "core/json/declare.hpp"

namespace corvane::journal {

const json::Enum& json_decl(json::Tag<Platform>) {
  using P = Platform;
  // Built on the first call and then reused; C++ makes that first initialisation safe between
  // threads. A new enumerator needs its own word here.
  static const json::Enum e =
      json::enumeration<P>("Platform", "A platform whose exports the journal reads.")
          .word(P::projectx, "projectx", "ProjectX Trades export.")
          .word(P::topstepx, "topstepx", "TopstepX Trades export (ProjectX with a `TradeDay` column).")
          .word(P::ninjatrader, "ninjatrader", "NinjaTrader executions export.")
          .word(P::tradovate, "tradovate", "Tradovate Orders report or Position History.")
          .word(P::rithmic, "rithmic", "R | Trader (Rithmic) export, its Completed Orders section.")
          .word(P::apex, "apex", "Apex: one of the formats above, detected from the file.");
  return e;
}

const json::Record& json_decl(json::Tag<RowError>) {
  static const json::Record r = json::record<RowError>("RowError", "A row that could not be read.")
                                    .field("line", &RowError::line, "1-based line in the file.")
                                    .field("field", &RowError::field, "The column at fault, as the export names it.")
                                    .field("message", &RowError::message, "What is wrong.");
  return r;
}

}  // namespace corvane::journal
