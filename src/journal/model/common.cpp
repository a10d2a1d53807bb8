/*
 * Gives the shared inputs and the change count their JSON form, one record per type, built on
 * first use and returned by reference.
 */
#include "journal/model/common.hpp"

#include "core/json/declare.hpp"

namespace corvane::journal {

const json::Record& json_decl(json::Tag<IdInput>) {
  static const json::Record r = json::record<IdInput>("IdInput", "Input naming one thing by id.")
                                    .field("id", &IdInput::id, "Id.")
                                    .refuse_unknown();
  return r;
}

// With no fields declared, refusing unknown keys leaves `{}` as the one object that reads:
// `{"id":"1"}` is refused.
const json::Record& json_decl(json::Tag<Empty>) {
  static const json::Record r = json::record<Empty>("Empty", "Empty input.").refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<Changed>) {
  static const json::Record r = json::record<Changed>("Changed", "How many trades a change touched.")
                                    .field("changed", &Changed::changed, "Trades changed.");
  return r;
}

}  // namespace corvane::journal
