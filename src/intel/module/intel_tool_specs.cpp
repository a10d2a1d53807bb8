/*
 * Holds the texts and settings of eight intel tools in one constant table and turns its rows into
 * the specs the tool framework works with. A caller asks for a spec by tool name; the lookup scans
 * the table and hands the matching row to the conversion, which copies the row's text into a fresh
 * spec and applies the optional settings. Nothing here changes after start-up, so lookups need no
 * lock or order. A tool's wording, risk or view is changed in its row alone, without touching the
 * two functions.
 */
#include "intel/module/intel_tool_specs.hpp"

#include <cassert>
#include <string>

namespace corvane::intel {

using host::ToolRisk;

// The header fixes the size at 8: a ninth row does not compile until that number is raised, while
// a row removed without lowering it leaves an empty descriptor with no name at the end. The
// initializers are positional, so each row must keep the member order of IntelToolDescriptor; the
// timeout comes last and no row gives one. std::nullopt in the fifth place means the tool has no
// result view. The descriptions refer to other tools by name and tell the caller which to use
// next, so renaming a tool means searching these texts as well as the name column.
const std::array<IntelToolDescriptor, 8> kIntelToolDescriptors{{
    {"intel.get_levels", "Get levels", ToolRisk::read,
     "Market-intelligence levels for an instrument from one connected provider (every source the user added from a "
     "spec, e.g. a vendor's zero_gamma or call_wall). Each level keeps the vendor's own field name, package, "
     "endpoint, price basis and snapshot time; a level the vendor marks not applicable has no price and says why. "
     "Levels converted from another price space (NQ from NDX) carry the conversion applied and their native price, "
     "and intel.get_conversion returns the full record. intel.list_sources lists what each source declares. asOf "
     "asks for the snapshot in effect at that instant and fails closed when there is none. provider picks a "
     "provider; by default the first one covering the instrument answers. unsupported means no connected provider "
     "offers levels.",
     "levels", "Loaded levels"},
    {"intel.get_conversion", "Get price conversion", ToolRisk::read,
     "The conversion record that maps a vendor's price space onto an instrument (e.g. from NDX to NQ): target = "
     "source \u00d7 ratio + additive, with the method (spot_ratio, or the vendor's model: additive, affine), the "
     "vendor's contract code when it names one, the observed prices of a spot ratio, source and observation time. "
     "Converted levels reference it by id in source.conversion. Conversions apply to prices only, never to "
     "magnitudes.",
     "conversion", "Loaded conversion"},
    {"intel.list_providers", "List intelligence providers", ToolRisk::read,
     "Market-intelligence providers connected by the user (sources they added from a spec, with their own key), "
     "with what their entitlement covers (vendor, packages, levels, conversions, history) and current health. An "
     "empty list means none is connected.",
     "table", "Listed intelligence providers"},
    {"intel.list_sources", "List level sources", ToolRisk::read,
     "Every connected source of levels (each one the user added from a spec) with the vendor packages and levels "
     "each declares (key, the vendor's field verbatim, its label, endpoint, what it means, its concept annotation "
     "and default style), the instruments it covers, its schedule in plain words, the requests it made today per "
     "quota pool against Corvane's caps, its history API when its spec declares one (days back, quota pool, "
     "tickers and the instrument each is filed under: intel.backfill_level_history reads it), its spec (never a "
     "secret) and its health. A source an earlier Corvane saved without a spec shows down with editable false, and "
     "the analyst adds it again from the vendor's docs (connections.add_level_source with the same id keeps its "
     "saved key). Level settings (chart.levels) are kept by these keys.",
     "table", "Listed level sources"},
    {"intel.test_source", "Try a level source spec", ToolRisk::read,
     "A dry run of a levels-source spec (the format connections.add_level_source takes: baseUrl, auth, instruments "
     "with the vendor ticker and an optional conversion, requests with the path and how each response field "
     "becomes a level, schedule, limits). Give sample responses by request id in samples (the conversion request "
     "is `convert`) and it reads them without a network call; a request without a sample is asked live once, only "
     "when the spec needs no secret. Returns the problems with the spec in plain words and, per request, the "
     "levels it gives in the vendor's price space (a not-applicable value has no price and a reason). Nothing is "
     "kept or connected: once it reads what the user expects, intel.draft_source puts it in Settings \u203a "
     "Connections for the user to try with their key and save.",
     std::nullopt, "Tried a level source"},
    {"intel.draft_source", "Draft a level source", ToolRisk::modify,
     "Puts a levels-source spec you drafted (from the user's description, the API's docs or a sample answer, tried "
     "first with intel.test_source) in Settings \u203a Connections, for the user to review, try with their own key "
     "and save: adding a source is the user's alone, and a key never goes in a spec or through you. samples are "
     "the answers it was tried on (the user's dry run reads them too); note says in a sentence or two what you "
     "assumed or what they should check. A draft of the same id is replaced. Then show them where it is: "
     "ui_show_area settings with item connections.draft:<the draft's id>, its row with Review. Nothing is "
     "connected.",
     std::nullopt, "Drafted a level source"},
    {"intel.list_source_drafts", "List drafted level sources", ToolRisk::read,
     "The level sources drafted with intel.draft_source that the user has not saved or discarded yet: each spec, "
     "the samples it was tried on, the note and the problems it still has.",
     "table", "Listed drafted level sources"},
    {"intel.discard_source_draft", "Discard a drafted level source", ToolRisk::modify,
     "Discards a level source drafted with intel.draft_source (Discard on its row in Settings \u203a Connections). A "
     "source already saved is removed with connections.remove, the user's alone.",
     std::nullopt, "Discarded a drafted level source"},
}};

// Copies every view into an owned string, so the spec does not depend on the descriptor's storage.
// Name, title and risk go in through make, since the rest of the spec starts from the defaults it
// sets; the risk therefore has to be right in the row, because whether the tool counts as
// idempotent follows from it.
host::ToolSpec tool_spec_of(const IntelToolDescriptor& d) {
  auto spec = host::ToolSpec::make(std::string(d.name), std::string(d.title), d.risk)
                  .with_description(std::string(d.description))
                  .with_activity_label(std::string(d.activity_label));
  // Only a row that departs from 30,000 ms overrides the timeout; all eight rows leave it out, so
  // each spec keeps the one make gave it. The number repeats the default in IntelToolDescriptor,
  // and the two must change together: otherwise rows without a timeout would start to override it.
  if (d.timeout_ms != 30'000) spec.with_timeout_ms(d.timeout_ms);
  // A row without a view leaves the spec's result view unset, which differs from setting an empty
  // name.
  if (d.result_view) spec.with_result_view(std::string(*d.result_view));
  return spec;
}

// The match is exact and includes the "intel." prefix, and the first row with the name wins, so
// names must be unique. A linear scan is enough for eight rows.
host::ToolSpec intel_tool_spec(std::string_view name) {
  for (const auto& d : kIntelToolDescriptors)
    if (d.name == name) return tool_spec_of(d);
  // An unlisted name is a programming error and stops a build with assertions on. With NDEBUG
  // defined the assert vanishes and the caller gets a bare spec, titled with the name itself and
  // marked as read, without description or activity label.
  assert(false && "an intel tool");
  return host::ToolSpec::make(std::string(name), std::string(name), ToolRisk::read);
}

}  // namespace corvane::intel
