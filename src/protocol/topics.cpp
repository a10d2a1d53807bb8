/*
 * Declares how the levels and account payloads and the topic parameters map to JSON. Each function
 * ties member pointers to wire names and descriptions in a static record, built on first use and
 * returned by reference afterwards. Nested core types such as levels and accounts bring their own
 * declarations.
 */
#include "protocol/topics.hpp"

#include "core/json/declare.hpp"
#include "core/value_codecs.hpp"

namespace corvane::protocol {

// One declaration serves both the event and the tool output, so renaming a field here changes
// both.
const json::Record& json_decl(json::Tag<LevelsUpdate>) {
  static const json::Record r =
      json::record<LevelsUpdate>("LevelsUpdate", "`intel.levels` payload, and the output of `intel.get_levels`.")
          .field("instrument", &LevelsUpdate::instrument,
                 "Instrument the prices apply to (resolved id, e.g. `NQZ6.CME` for `NQ`).")
          .field("levels", &LevelsUpdate::levels,
                 "Current levels, vendor identity preserved; converted levels carry their conversion.")
          .field("asOf", &LevelsUpdate::as_of, "Snapshot time.")
          .field("provider", &LevelsUpdate::provider,
                 "Id of the provider that produced the snapshot (`acme`, `corvane-concepts`).");
  return r;
}

// The instrument is plain text here, not a resolved id as in LevelsUpdate, so a symbol such as NQ
// is accepted as typed.
const json::Record& json_decl(json::Tag<InstrumentParams>) {
  static const json::Record r =
      json::record<InstrumentParams>("InstrumentParams", "The instrument a topic follows.")
          .field("instrument", &InstrumentParams::instrument, "Instrument id or symbol.");
  return r;
}

// skip_if_none modifies the field just before it, so it covers `limits` and not `risk`.
const json::Record& json_decl(json::Tag<AccountUpdate>) {
  static const json::Record r =
      json::record<AccountUpdate>("AccountUpdate", "`accounts` payload, and one entry of `portfolio.get_accounts`.")
          .field("account", &AccountUpdate::account, "The account: name, environment (always shown), connection.")
          .field("summary", &AccountUpdate::summary, "The account summary.")
          .field("risk", &AccountUpdate::risk,
                 "The rules its firm's platform reports for it (a prop evaluation or funded account), as the\n"
                 "platform reports them: informational, unless the user holds the account to them\n"
                 "(Settings \u203a Trading and risk, \"Use my firm's limits\").")
          .field("limits", &AccountUpdate::limits,
                 "Where it stands against the trader's own limits (Settings \u203a Trading and risk); absent while none is on.")
          .skip_if_none();
  return r;
}

}  // namespace corvane::protocol
