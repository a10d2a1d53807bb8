/*
 * Declares how the input of each indicators tool is read from JSON, as one record per input
 * struct, found by overload on its tag type. Each record is built on the first call and the same
 * object is returned afterwards, so callers may keep the reference. Fields are declared in the
 * order an array form lists them, so reordering them changes what positional callers send.
 * `defaulted` and the length limits apply to the field declared just before them, while
 * `refuse_unknown` closes the record to undeclared keys.
 */
#include "indicators/io/tool_inputs.hpp"

#include "core/json/declare.hpp"
#include "core/value_codecs.hpp"
#include "script/script_error.hpp"

namespace corvane::indicators {
namespace {

// These texts are shared by several records, so an edit here shows in the description of every
// tool that uses them.
constexpr const char* kInputs = "Input values by key; omitted inputs take their defaults.";
constexpr const char* kTail = "Return only the last N values of each series (default: all).";
constexpr const char* kSession = "Which hours the bars cover (default: all).";

}  // namespace

// With no fields declared, an empty input is the only one accepted; a key of whatever name is
// refused.
const json::Record& json_decl(json::Tag<ListIndicatorsInput>) {
  static const json::Record r = json::record<ListIndicatorsInput>("ListIndicatorsInput").refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<GetIndicatorInput>) {
  using I = GetIndicatorInput;
  static const json::Record r =
      json::record<I>("GetIndicatorInput")
          .field("id", &I::id, "A custom indicator's id (`ci_…`) or a built-in's kind (`rsi`).")
          .field("version", &I::version, "A custom indicator's saved version (its latest when omitted).")
          .defaulted()
          .refuse_unknown();
  return r;
}

// Empty code is refused while reading, before the tool runs. The upper limit is the script
// module's own constant, also used for update and preview, so the three stay equal.
const json::Record& json_decl(json::Tag<CreateCustomInput>) {
  using I = CreateCustomInput;
  static const json::Record r =
      json::record<I>("CreateCustomInput", "`indicators.create_custom` input.")
          .field("code", &I::code,
                 "JavaScript: `export const indicator = { title, inputs, plots, … }` and\n"
                 "`export function compute(bars, inputs)` returning an object of plot name to an array as long\n"
                 "as the bars; it may also draw lines, labels and boxes with `draw` (docs/indicators.md).")
          .min_length(1)
          .max_length(script::kMaxCodeBytes)
          .field("note", &I::note, "What it is for, kept with the version.")
          .defaulted()
          .refuse_unknown();
  return r;
}

// The JSON key `baseVersion` differs from the member name, and the key is what callers depend on.
// In array form the order is id, code, note, baseVersion, so giving a base version by position
// means filling the note's place as well.
const json::Record& json_decl(json::Tag<UpdateCustomInput>) {
  using I = UpdateCustomInput;
  static const json::Record r =
      json::record<I>("UpdateCustomInput", "`indicators.update_custom` input.")
          .field("id", &I::id, "The custom indicator.")
          .field("code", &I::code, "The new JavaScript (saved as a new version; earlier versions are kept).")
          .min_length(1)
          .max_length(script::kMaxCodeBytes)
          .field("note", &I::note, "What changed.")
          .defaulted()
          .field("baseVersion", &I::base_version,
                 "The version the edit started from: refused when another save came in between.")
          .defaulted()
          .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<DeleteCustomInput>) {
  static const json::Record r = json::record<DeleteCustomInput>("DeleteCustomInput", "`indicators.delete_custom` input.")
                                    .field("id", &DeleteCustomInput::id, "The custom indicator.")
                                    .refuse_unknown();
  return r;
}

// `instrument` and `tf` are required but come after two optional fields, so an array form needs at
// least five entries: indicator, version, inputs, instrument, tf. From `from` on, the rest may be
// left off.
const json::Record& json_decl(json::Tag<ComputeInput>) {
  using I = ComputeInput;
  static const json::Record r =
      json::record<I>("ComputeInput", "`indicators.compute` input.")
          .field("indicator", &I::indicator, "A custom indicator's id (`ci_…`), or a built-in's kind (`rsi`).")
          .field("version", &I::version, "A custom indicator's saved version (the latest when omitted).")
          .defaulted()
          .field("inputs", &I::inputs, kInputs)
          .defaulted()
          .field("instrument", &I::instrument, "Instrument id or symbol (`NQ`, `QQQ`).")
          .field("tf", &I::tf, "Timeframe.")
          .field("from", &I::from, "Earliest bar open time (inclusive).")
          .defaulted()
          .field("to", &I::to, "Latest bar open time (inclusive).")
          .defaulted()
          .field("limit", &I::limit,
                 "Bars returned, newest kept (default 500, at most 20000). The values are the ones the\n"
                 "runtime keeps for these bars, the chart's when a chart shows them, so an average may be\n"
                 "seeded before the first bar returned: `computedFrom` says where.")
          .defaulted()
          .field("tail", &I::tail, kTail)
          .defaulted()
          .field("session", &I::session, kSession)
          .defaulted()
          .refuse_unknown();
  return r;
}

// Takes code in place of an indicator id, with the same length limits as a saved one. There is no
// `version`, `from`, `to` or `session` field, so input copied from a compute call is refused if it
// carries one of them.
const json::Record& json_decl(json::Tag<PreviewInput>) {
  using I = PreviewInput;
  static const json::Record r =
      json::record<I>("PreviewInput", "`indicators.preview` input: unsaved code over live bars.")
          .field("code", &I::code, "JavaScript (as `indicators.create_custom` takes it).")
          .min_length(1)
          .max_length(script::kMaxCodeBytes)
          .field("inputs", &I::inputs, kInputs)
          .defaulted()
          .field("instrument", &I::instrument, "Instrument id or symbol.")
          .field("tf", &I::tf, "Timeframe.")
          .field("limit", &I::limit, "Bars computed over, newest kept (default 500, at most 20000).")
          .defaulted()
          .field("tail", &I::tail, kTail)
          .defaulted()
          .refuse_unknown();
  return r;
}

// `from` is required although it follows the optional `session`, so the array form needs all four
// entries.
const json::Record& json_decl(json::Tag<ReachInput>) {
  using I = ReachInput;
  static const json::Record r =
      json::record<I>("ReachInput", "`indicators.reach` input: extend every series of a chart's bars back to its first bar.")
          .field("instrument", &I::instrument, "Instrument id or symbol.")
          .field("tf", &I::tf, "Timeframe.")
          .field("session", &I::session, kSession)
          .defaulted()
          .field("from", &I::from, "The first bar open (UTC ns) the series must cover.")
          .refuse_unknown();
  return r;
}

}  // namespace corvane::indicators
