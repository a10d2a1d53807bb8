// JSON declarations of the level-source listing.
#include "intel/io/level_source_info.hpp"

#include "core/json/declare.hpp"

namespace corvane::intel::io {

namespace json = core::json;

// The JSON keys `short` and `concept` are C++ keywords and cannot be member names, hence short_tag
// and concept_annotation; the string given to `field()` is what clients see, so a member can be
// renamed without changing the JSON. The level key is expected to be the package key plus the
// field, as `acme.classic` and `zero_gamma` give `acme.classic.zero_gamma`, but this record only
// carries the text and does not check it.
const json::Record& json_decl(json::Tag<DeclaredLevel>) {
  static const json::Record r =
      json::record<DeclaredLevel>("DeclaredLevel",
                                  "One level a source declares: what it is called and how it is drawn until the user "
                                  "says\notherwise. Settings list sources from these, never from hard-coded names.")
          .field("key", &DeclaredLevel::key,
                 "The level key (`acme.classic.zero_gamma`); level settings are kept by it.")
          .field("field", &DeclaredLevel::field, "The vendor's field, verbatim (`zero_gamma`).")
          .field("label", &DeclaredLevel::label, "The vendor's own name for it (`Zero Gamma`).")
          .field("short", &DeclaredLevel::short_tag, "Short tag (`ZG`).")
          .field("group", &DeclaredLevel::group, "Group.")
          .field("endpoint", &DeclaredLevel::endpoint, "The vendor request it comes from (`classic/gex_full`).")
          .field("description", &DeclaredLevel::description, "What the vendor says it means.")
          .field("concept", &DeclaredLevel::concept_annotation,
                 "A normalized-concept annotation (never a replacement of the field).")
          .field("style", &DeclaredLevel::style, "How it is drawn by default.");
  return r;
}

// The levels are written through DeclaredLevel's own declaration, so a change there shows up here
// too. When `open` is true the list is not exhaustive, and a level key missing from it may still
// turn up in an answer.
const json::Record& json_decl(json::Tag<DeclaredPackage>) {
  static const json::Record r =
      json::record<DeclaredPackage>("DeclaredPackage", "A vendor package of a source and the levels it declares.")
          .field("key", &DeclaredPackage::key,
                 "`<source>.<package>` (`acme.classic`): every level key of the package starts with it.")
          .field("vendor", &DeclaredPackage::vendor, "The vendor, verbatim.")
          .field("package", &DeclaredPackage::package, "The package, verbatim (`Classic`).")
          .field("levels", &DeclaredPackage::levels, "Its declared levels.")
          .field("open", &DeclaredPackage::open,
                 "The package also names levels in its responses (a list of levels), beyond those declared.");
  return r;
}

// The cap is optional while the count is not: a null cap means no limit of Corvane's own, which
// differs from a cap of 0, and a pool with no requests yet reads as used 0.
const json::Record& json_decl(json::Tag<PoolCalls>) {
  static const json::Record r =
      json::record<PoolCalls>("PoolCalls", "Requests made today against one quota pool.")
          .field("pool", &PoolCalls::pool, "The pool (`default`).")
          .field("used", &PoolCalls::used, "Requests made since the day's reset.")
          .field("cap", &PoolCalls::cap, "Corvane's own cap for the day, when the source sets one.");
  return r;
}

// Unlike the cap in PoolCalls, the daily cap here is a plain number, so it is written as a number
// and never as null. A source without a history API is expressed one level up, by a null `history`
// in LevelSourceInfo.
const json::Record& json_decl(json::Tag<HistoryReach>) {
  static const json::Record r =
      json::record<HistoryReach>("HistoryReach", "What a vendor's own history API reaches.")
          .field("daysBack", &HistoryReach::days_back, "How many days back it keeps.")
          .field("pool", &HistoryReach::pool, "The vendor's quota pool it counts against (`history`).")
          .field("dailyCap", &HistoryReach::daily_cap, "Corvane's own cap on it a day.")
          .field("tickers", &HistoryReach::tickers, "The tickers it serves.");
  return r;
}

// Gathers the records above into one entry: packages hold their levels, `callsToday` has one
// element per quota pool, and `history` is null when the spec declares no history API. A null
// `spec` goes with a source saved without one, which is the case where `editable` is false.
// Neither that pairing nor the absence of a secret in the spec is enforced here, so whoever fills
// the struct must keep both.
const json::Record& json_decl(json::Tag<LevelSourceInfo>) {
  static const json::Record r =
      json::record<LevelSourceInfo>("LevelSourceInfo", "One levels source as `intel.list_sources` reports it.")
          .field("providerId", &LevelSourceInfo::provider_id, "Provider id (a spec's id, `acme`).")
          .field("displayName", &LevelSourceInfo::display_name, "Display name.")
          .field("vendor", &LevelSourceInfo::vendor, "The vendor, verbatim.")
          .field("packages", &LevelSourceInfo::packages, "Its packages and the levels each declares.")
          .field("instruments", &LevelSourceInfo::instruments, "Corvane roots or symbols it covers (`NQ`, `ES`).")
          .field("schedule", &LevelSourceInfo::schedule,
                 "When it asks, in plain words (`Every 2 min, US market hours`).")
          .field("callsToday", &LevelSourceInfo::calls_today, "Requests made today, per quota pool.")
          .field("spec", &LevelSourceInfo::spec,
                 "The spec it runs (never with a secret: secrets live in the keyring).")
          .field("editable", &LevelSourceInfo::editable,
                 "Its spec is the user's, edited in place (`connections.add_level_source` with the same id);\n"
                 "false for a source an earlier Corvane saved without a spec, which is added again instead.")
          .field("sendsSecret", &LevelSourceInfo::sends_secret,
                 "It sends a secret (an API key) kept in the secret store.")
          .field("history", &LevelSourceInfo::history,
                 "The vendor's own history API, when its spec declares one (`intel.backfill_level_history`).")
          .field("health", &LevelSourceInfo::health, "Current health.");
  return r;
}

// The list is wrapped in an object rather than returned as a bare array, which leaves room for
// further keys beside `sources`.
const json::Record& json_decl(json::Tag<ListLevelSourcesOutput>) {
  static const json::Record r =
      json::record<ListLevelSourcesOutput>("ListLevelSourcesOutput", "`intel.list_sources` output.")
          .field("sources", &ListLevelSourcesOutput::sources, "Every connected source of levels.");
  return r;
}

}  // namespace corvane::intel::io
