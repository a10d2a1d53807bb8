// JSON declarations of the level history records.
#include "intel/history/io/history_records.hpp"

#include "core/json/declare.hpp"
#include "core/value_codecs.hpp"

namespace corvane::intel::history::io {

namespace json = core::json;

// Both ends of the range are inclusive, so `from` equal to `to` still matches a value stamped at
// exactly that time. The 500 and 5000 for `limit` stand in the description only: no range rule is
// declared, and an omitted limit reaches the tool as none, not as 500.
const json::Record& json_decl(json::Tag<GetLevelHistoryInput>) {
  static const json::Record r =
      json::record<GetLevelHistoryInput>("GetLevelHistoryInput", "`intel.get_level_history` input.")
          .field("instrument", &GetLevelHistoryInput::instrument,
                 "The instrument (`NQ`, `NQZ6`, `NDX`): its series, and its root's (`NQ`) for a dated\ncontract.")
          .field("levels", &GetLevelHistoryInput::levels,
                 "Levels by name, `vendor.level` or `vendor.package.level` (`acme.call_wall`,\n"
                 "`acme.gamma.call_wall`); every level stored on the instrument when omitted.")
          .field("from", &GetLevelHistoryInput::from, "From this vendor time (inclusive).")
          .field("to", &GetLevelHistoryInput::to, "To this vendor time (inclusive).")
          .field("limit", &GetLevelHistoryInput::limit,
                 "Most observations per series (default 500, at most 5000); the earliest are returned.")
          .refuse_unknown();
  return r;
}

// With no fields declared, refuse_unknown is the whole rule: `{}` is accepted and `{"limit": 5}`
// is refused. Without it, a caller's stray parameter would no longer be turned down here.
const json::Record& json_decl(json::Tag<ListLevelHistoryInput>) {
  static const json::Record r =
      json::record<ListLevelHistoryInput>(
          "ListLevelHistoryInput",
          "`intel.list_level_history` input. It takes no parameters; `{}` is the only valid value.")
          .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<UndoLevelImportInput>) {
  static const json::Record r =
      json::record<UndoLevelImportInput>("UndoLevelImportInput", "`intel.undo_level_import` input.")
          .field("importId", &UndoLevelImportInput::import_id,
                 "The import (`imp-\u2026`, from `intel.list_level_history`).")
          .refuse_unknown();
  return r;
}

// `removed` counts single values, not series or imports, so undoing one import can give a large
// number.
const json::Record& json_decl(json::Tag<UndoLevelImportOutput>) {
  static const json::Record r =
      json::record<UndoLevelImportOutput>("UndoLevelImportOutput", "`intel.undo_level_import` output.")
          .field("removed", &UndoLevelImportOutput::removed, "Values removed.");
  return r;
}

// `days` counts the dates that have a value, not the span between the first and last: values on
// 2026-10-07 and 2026-10-09 alone give 2, although the span covers three dates. Dates follow New
// York, not UTC, so a value at 2026-10-08 02:00 UTC falls on 2026-10-07, where it is 22:00. The
// keys inside `origins` are data from the map, so they appear in the description and not as
// declared fields.
const json::Record& json_decl(json::Tag<SeriesCoverageInfo>) {
  static const json::Record r =
      json::record<SeriesCoverageInfo>("SeriesCoverageInfo", "A series and its history.")
          .field("name", &SeriesCoverageInfo::name,
                 "Its full name (`acme.gamma.call_wall`); `vendor.level` finds it too.")
          .field("vendor", &SeriesCoverageInfo::vendor, "The vendor, verbatim (`Acme`).")
          .field("package", &SeriesCoverageInfo::package, "The vendor's package, verbatim (`State`).")
          .field("level", &SeriesCoverageInfo::level, "The vendor's level name, verbatim (`major_long_gamma`).")
          .field("label", &SeriesCoverageInfo::label, "The vendor's own label (`Major Long Gamma`).")
          .field("instrument", &SeriesCoverageInfo::instrument, "What its price applies to (`NQZ6.CME`, `NDX`).")
          .field("endpoint", &SeriesCoverageInfo::endpoint,
                 "The vendor request it comes from (`state/gamma_zero`).")
          .field("basis", &SeriesCoverageInfo::basis, "The price space the vendor computed it in (`NDX`).")
          .field("first", &SeriesCoverageInfo::first, "Its first vendor time.")
          .field("last", &SeriesCoverageInfo::last, "Its last.")
          .field("firstDate", &SeriesCoverageInfo::first_date, "Its first New York date (`2026-10-07`).")
          .field("lastDate", &SeriesCoverageInfo::last_date, "Its last.")
          .field("days", &SeriesCoverageInfo::days, "New York dates with at least one value.")
          .field("observations", &SeriesCoverageInfo::observations, "Values stored.")
          .field("origins", &SeriesCoverageInfo::origins,
                 "Values by origin: `live` (recorded), `import`, `backfill`.");
  return r;
}

// The two times answer different questions. A value the vendor stamps 09:31:00 that arrives at
// 09:31:02 has `asOf` 09:31:00 and `knownAt` 09:31:02, so a replay that goes by `asOf` alone would
// show it two seconds early. For an import both are the vendor's time, as no arrival was seen.
// When `value` is none, `reason` is the place to look; `nativeValue` matters only where a price
// was converted.
const json::Record& json_decl(json::Tag<LevelObservation>) {
  static const json::Record r =
      json::record<LevelObservation>("LevelObservation", "One stored value.")
          .field("asOf", &LevelObservation::as_of, "The vendor's time of the value.")
          .field("knownAt", &LevelObservation::known_at,
                 "When Corvane could first have known it (its arrival; the vendor's time for an import).")
          .field("value", &LevelObservation::value, "The price; none when the vendor marks it not applicable.")
          .field("nativeValue", &LevelObservation::native_value,
                 "The vendor's value before a price conversion (NDX before NQ).")
          .field("reason", &LevelObservation::reason, "Why there is no value.")
          .field("origin", &LevelObservation::origin, "`live`, `import` or `backfill`.");
  return r;
}

// The earliest values are the ones returned, so when `truncated` is true the missing ones lie
// after the last observation. A caller can go on by passing that observation's `asOf` as the next
// `from`; since the range is inclusive, the same value comes back once more and has to be dropped.
const json::Record& json_decl(json::Tag<LevelHistorySeries>) {
  static const json::Record r =
      json::record<LevelHistorySeries>("LevelHistorySeries", "`intel.get_level_history`: one series.")
          .field("series", &LevelHistorySeries::series, "The series and its coverage.")
          .field("observations", &LevelHistorySeries::observations, "Its values in the range, oldest first.")
          .field("truncated", &LevelHistorySeries::truncated, "More values exist in the range than were returned.");
  return r;
}

// An empty `series` is an ordinary answer, for instance when nothing is stored yet, and `notes` is
// where that is explained. `instrument` can differ from what the caller sent, because it is given
// as resolved.
const json::Record& json_decl(json::Tag<GetLevelHistoryOutput>) {
  static const json::Record r =
      json::record<GetLevelHistoryOutput>("GetLevelHistoryOutput", "`intel.get_level_history` output.")
          .field("instrument", &GetLevelHistoryOutput::instrument, "The instrument as resolved.")
          .field("series", &GetLevelHistoryOutput::series, "The series found.")
          .field("notes", &GetLevelHistoryOutput::notes,
                 "What to know (nothing stored yet, since when recording runs).");
  return r;
}

// `snapshots` counts whole snapshots while a series' `observations` counts single values, so the
// two numbers are not comparable.
const json::Record& json_decl(json::Tag<RecordingInfo>) {
  static const json::Record r =
      json::record<RecordingInfo>("RecordingInfo", "A provider whose snapshots are recorded.")
          .field("provider", &RecordingInfo::provider, "Provider id (`acme`).")
          .field("vendor", &RecordingInfo::vendor, "Its vendor.")
          .field("since", &RecordingInfo::since, "Its first snapshot recorded.")
          .field("last", &RecordingInfo::last, "Its latest.")
          .field("snapshots", &RecordingInfo::snapshots, "Snapshots recorded.");
  return r;
}

// Three times appear here with two meanings: `from` and `to` bound the vendor times of the values,
// while `at` is when the import itself was made. Importing a file of last year's levels today
// therefore gives an `at` long after `to`. Backfills share this record, and the prefix of
// `adapter` tells them apart (`backfill:acme` against `mapping:acme`).
const json::Record& json_decl(json::Tag<LevelImportInfo>) {
  static const json::Record r =
      json::record<LevelImportInfo>("LevelImportInfo", "An import, as kept.")
          .field("id", &LevelImportInfo::id, "Id (`imp-\u2026`); `intel.undo_level_import` takes it.")
          .field("vendor", &LevelImportInfo::vendor, "The vendor.")
          .field("fileName", &LevelImportInfo::file_name, "The file's name.")
          .field("adapter", &LevelImportInfo::adapter,
                 "How it was read (`mapping:acme`, `script:acme`, `backfill:acme`).")
          .field("records", &LevelImportInfo::records, "Values the file gave.")
          .field("imported", &LevelImportInfo::imported, "Stored.")
          .field("skipped", &LevelImportInfo::skipped, "Already there.")
          .field("from", &LevelImportInfo::from, "The first value's vendor time.")
          .field("to", &LevelImportInfo::to, "The last.")
          .field("at", &LevelImportInfo::at, "When.")
          .field("by", &LevelImportInfo::by, "Who (`user`, the analyst's session).");
  return r;
}

// `name` is the key that selects the adapter and `vendor` the name it reads for, so a caller
// picking an adapter goes by `name`.
const json::Record& json_decl(json::Tag<AdapterInfo>) {
  static const json::Record r =
      json::record<AdapterInfo>("AdapterInfo", "An adapter a file can be read with.")
          .field("name", &AdapterInfo::name, "What picks it: a saved adapter's vendor key.")
          .field("vendor", &AdapterInfo::vendor, "The vendor it reads.")
          .field("kind", &AdapterInfo::kind, "`mapping` or `script`.")
          .field("description", &AdapterInfo::description, "What it reads, in plain words.");
  return r;
}

// The orders promised in these descriptions, such as newest first for imports, have to be in the
// vectors already: the declaration only names the fields and sorts nothing. The elements take
// their keys from the declarations above.
const json::Record& json_decl(json::Tag<ListLevelHistoryOutput>) {
  static const json::Record r =
      json::record<ListLevelHistoryOutput>("ListLevelHistoryOutput", "`intel.list_level_history` output.")
          .field("series", &ListLevelHistoryOutput::series,
                 "Every series with history, by vendor, package, level and instrument.")
          .field("recordings", &ListLevelHistoryOutput::recordings, "Providers recorded live, and since when.")
          .field("imports", &ListLevelHistoryOutput::imports, "Imports and backfills, newest first.")
          .field("adapters", &ListLevelHistoryOutput::adapters, "The saved adapters files can be read with.");
  return r;
}

}  // namespace corvane::intel::history::io
