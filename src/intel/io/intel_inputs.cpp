// JSON declarations of the intel tool inputs.
#include "intel/io/intel_inputs.hpp"

#include "core/json/declare.hpp"
#include "core/value_codecs.hpp"

namespace corvane::intel::io {

namespace json = core::json;

// Builds the record on the first call and hands back the same object afterwards; the argument is
// an unnamed tag whose type alone selects the overload. Field order is part of the accepted form
// because an input may also arrive as an array: `["NQ", null, "acme"]` reads as instrument NQ, no
// instant and provider acme, so moving a field changes what such arrays mean.
const json::Record& json_decl(json::Tag<GetLevelsInput>) {
  // A function-local static is initialised once even when threads race to the first call, and the
  // reference returned stays valid until static objects are destroyed at exit.
  static const json::Record r =
      json::record<GetLevelsInput>("GetLevelsInput", "`intel.get_levels` input.")
          .field("instrument", &GetLevelsInput::instrument, "Instrument id or symbol (`QQQ`, `NDX`, `NQ`).")
          .field("asOf", &GetLevelsInput::as_of,
                 "Point-in-time request: the snapshot in effect at this instant (latest when omitted).\n"
                 "Fails closed with `not_found` when no snapshot exists at or before it.")
          .defaulted()
          .field("provider", &GetLevelsInput::provider,
                 "Provider id (a spec's id, `acme`); the first connected provider covering the\n"
                 "instrument when omitted.")
          .defaulted()
          .refuse_unknown();
  return r;
}

// `defaulted()` applies to the field declared just before it, so here only `provider` may be left
// out and a call without `from` or `to` does not read.
const json::Record& json_decl(json::Tag<GetConversionInput>) {
  static const json::Record r =
      json::record<GetConversionInput>("GetConversionInput", "`intel.get_conversion` input.")
          .field("from", &GetConversionInput::from,
                 "Source price space, as written in a level's `source.basis` (`NDX`).")
          .field("to", &GetConversionInput::to, "Target instrument id or symbol (`NQ`, `NQZ6`, `MNQZ6.CME`).")
          .field("provider", &GetConversionInput::provider,
                 "Provider id; the first connected provider with the conversion when omitted.")
          .defaulted()
          .refuse_unknown();
  return r;
}

// The samples member is a plain map, not an optional, so leaving the key out and giving `{}`
// produce equal inputs. In both cases no request has a sample to be read from.
const json::Record& json_decl(json::Tag<TestSourceInput>) {
  static const json::Record r =
      json::record<TestSourceInput>("TestSourceInput", "`intel.test_source` input: a dry run of a spec.")
          .field("spec", &TestSourceInput::spec, "The spec to try.")
          .field("samples", &TestSourceInput::samples,
                 "Sample responses by request id (`{\"main\": {...}}`; the conversion request is `convert`).\n"
                 "A request with a sample is read from it, without a network call.")
          .defaulted()
          .field("instrument", &TestSourceInput::instrument, "The root or symbol to try (default: the first mapped).")
          .defaulted()
          .refuse_unknown();
  return r;
}

// The `spec` and `samples` keys have the same names and types as in TestSourceInput, so what was
// dry-run can be passed on unchanged. `instrument` is not declared here and is refused if it is
// carried over with them.
const json::Record& json_decl(json::Tag<DraftSourceInput>) {
  static const json::Record r =
      json::record<DraftSourceInput>("DraftSourceInput",
                                     "`intel.draft_source` input: a spec the analyst drafted, for the user to review "
                                     "and save.")
          .field("spec", &DraftSourceInput::spec, "The spec (never a secret: the user types the key when saving).")
          .field("samples", &DraftSourceInput::samples,
                 "The sample responses it was tried on, by request id, so the user's dry run reads them too.")
          .defaulted()
          .field("note", &DraftSourceInput::note,
                 "What the user should know before saving it (what was assumed, what to check), in one or two\n"
                 "sentences.")
          .defaulted()
          .refuse_unknown();
  return r;
}

// The only key is required, so `{}` does not read.
const json::Record& json_decl(json::Tag<DiscardSourceDraftInput>) {
  static const json::Record r =
      json::record<DiscardSourceDraftInput>("DiscardSourceDraftInput", "`intel.discard_source_draft` input.")
          .field("id", &DiscardSourceDraftInput::id, "The draft's id.")
          .refuse_unknown();
  return r;
}

// With no field declared, `refuse_unknown()` is what turns a stray key such as `{"a": 1}` into an
// error instead of letting it pass unnoticed.
const json::Record& json_decl(json::Tag<ListIntelProvidersInput>) {
  static const json::Record r =
      json::record<ListIntelProvidersInput>(
          "ListIntelProvidersInput",
          "`intel.list_providers` input. It takes no parameters; `{}` is the only valid value.")
          .refuse_unknown();
  return r;
}

// An empty type of its own rather than a shared one, because the overload is chosen by type and
// the record carries this tool's name and description.
const json::Record& json_decl(json::Tag<ListLevelSourcesInput>) {
  static const json::Record r =
      json::record<ListLevelSourcesInput>(
          "ListLevelSourcesInput", "`intel.list_sources` input. It takes no parameters; `{}` is the only valid value.")
          .refuse_unknown();
  return r;
}

// A parameter added to this tool needs both a struct member and a field here; until then a caller
// who sends it is refused.
const json::Record& json_decl(json::Tag<ListSourceDraftsInput>) {
  static const json::Record r =
      json::record<ListSourceDraftsInput>(
          "ListSourceDraftsInput",
          "`intel.list_source_drafts` input. It takes no parameters; `{}` is the only valid value.")
          .refuse_unknown();
  return r;
}

}  // namespace corvane::intel::io
