// JSON declarations of the level import records.
#include "intel/history/io/import_records.hpp"

#include "core/json/declare.hpp"
#include "core/value_codecs.hpp"

namespace corvane::intel::history::io {

namespace json = core::json;

namespace {
// Past the engine's own 256 KB bound, so that longer code is refused in its words.
constexpr std::size_t kAdapterCodeInputBytes = 1024 * 1024;
// A pasted file comes in one message of the window (16 MiB at most); a larger file is
// named by its path.
constexpr std::size_t kPastedTextBytes = 8 * 1024 * 1024;
}  // namespace

// The two names given to struct_variant are the union's and this alternative's. The first must
// stay the same in all three alternatives and in the union declared below, since it ties them
// together.
const json::Record& json_decl(json::Tag<MappingAdapterChoice>) {
  static const json::Record r = json::struct_variant<MappingAdapterChoice>("ImportAdapter", "Mapping")
                                    .field("mapping", &MappingAdapterChoice::mapping, "The mapping.")
                                    .refuse_unknown();
  return r;
}

// The spelled-out name and the key both identify the vendor, so `Acme Levels` and `acme-levels`
// mean the same saved adapter.
const json::Record& json_decl(json::Tag<SavedAdapterChoice>) {
  static const json::Record r =
      json::struct_variant<SavedAdapterChoice>("ImportAdapter", "Saved")
          .field("vendor", &SavedAdapterChoice::vendor, "The vendor (`Acme Levels`, or its key `acme-levels`).")
          .refuse_unknown();
  return r;
}

// The byte bound follows `code` and applies to it, not to `vendor`. At 1 MiB it is four times the
// engine's 256 KB: code of 300 KB gets past this declaration and is refused by the engine, while
// code of 2 MiB is already refused here.
const json::Record& json_decl(json::Tag<ScriptAdapterChoice>) {
  static const json::Record r = json::struct_variant<ScriptAdapterChoice>("ImportAdapter", "Script")
                                    .field("vendor", &ScriptAdapterChoice::vendor, "The vendor, as it writes its name.")
                                    .field("code", &ScriptAdapterChoice::code, "The code.")
                                    .input_bytes(kAdapterCodeInputBytes)
                                    .refuse_unknown();
  return r;
}

// This returns a Union and not a Record because the value of `kind` decides which of three shapes
// is read: `mapping`, `saved` or `script`. For a script, the arrays are matched by position and a
// single string is repeated. Two times with `instrument` "NQ", `level` "call_wall" and `value`
// [25000, null] give two records of the same level, the second marked not applicable.
const json::Union& json_decl(json::Tag<ImportAdapter>) {
  static const json::Union u =
      json::tagged_union<ImportAdapter>("ImportAdapter", "kind", "How a file is read.")
          .variant<MappingAdapterChoice>("mapping", "A declarative mapping given now.")
          .variant<SavedAdapterChoice>("saved", "The mapping or JavaScript adapter saved under a vendor's name.")
          .variant<ScriptAdapterChoice>(
              "script",
              "JavaScript run by Corvane's own engine: `export function records(text, file)` reads the\n"
              "file's text (`file.name` is its name) and returns an object with `time` (Unix seconds, or\n"
              "ISO strings with an offset), `instrument`, `level` and `value` (arrays of one length, or a\n"
              "single string for all), and optionally `package`. A value of null or NaN is \"not\n"
              "applicable\".");
  return u;
}

// The length and byte rules belong to `text`, the field before them, so a field inserted between
// would take them over. The one_of_keys rule makes a caller choose between `path` and `text`. As
// `dryRun` defaults to true, `save` has an effect only together with `dryRun: false`. For
// `everySeconds`, take 60 and an interval starting at 09:31:00: of sixty snapshots, one a second,
// only the one at 09:31:59 is kept, the value in force when 09:32:00 begins.
const json::Record& json_decl(json::Tag<ImportLevelHistoryInput>) {
  static const json::Record r =
      json::record<ImportLevelHistoryInput>("ImportLevelHistoryInput", "`intel.import_level_history` input.")
          .field("path", &ImportLevelHistoryInput::path, "The file, inside the user's home or Corvane's data directory.")
          .field("text", &ImportLevelHistoryInput::text, "The file's text instead of a path (the Settings file picker).")
          .min_length(1)
          .input_bytes(kPastedTextBytes)
          .field("fileName", &ImportLevelHistoryInput::file_name, "The file's name, with `text`.")
          .field("adapter", &ImportLevelHistoryInput::adapter, "How it is read.")
          .field("dryRun", &ImportLevelHistoryInput::dry_run,
                 "Only say what would be stored (default true). Nothing is written until a call with\n`dryRun: false`.")
          .field("save", &ImportLevelHistoryInput::save,
                 "After a successful import (not a dry run), keep the mapping or JavaScript adapter under the\n"
                 "vendor's name for next time.")
          .field("everySeconds", &ImportLevelHistoryInput::every_seconds,
                 "Per series, keep only the last value of each interval of this many seconds (the one\n"
                 "standing when the next begins): exact for bars of that size or more. Default: every\n"
                 "value (a snapshot a second: 60).")
          .one_of_keys({{"path"}, {"text"}})
          .refuse_unknown();
  return r;
}

}  // namespace corvane::intel::history::io

namespace corvane::intel::history {

namespace json = core::json;

// This overload and those after it are in `history`, not `history::io`, because they must be found
// through the namespace of the struct they declare. Since lines count from 1, a `line` of 0 is
// free to mean a problem with the file as a whole.
const json::Record& json_decl(json::Tag<RowProblem>) {
  static const json::Record r = json::record<RowProblem>("RowProblem", "A row that could not be read.")
                                    .field("line", &RowProblem::line, "Line (or record), 1-based; 0 for the whole file.")
                                    .field("message", &RowProblem::message, "Why.");
  return r;
}

// The key `new` maps to the member `added` because `new` is a C++ keyword and cannot name a
// member. It is counted apart from `records`: if 40 of 100 values read are already stored, `new`
// is at most 60. A series without a package has a name of two parts, so code that splits names
// must not expect three.
const json::Record& json_decl(json::Tag<ImportedSeries>) {
  static const json::Record r =
      json::record<ImportedSeries>("ImportedSeries", "One series an import gives.")
          .field("name", &ImportedSeries::name, "`vendor.package.level` (`acme-levels.call_wall` when no package).")
          .field("package", &ImportedSeries::package, "The vendor's package, verbatim.")
          .field("level", &ImportedSeries::level, "The vendor's level, verbatim.")
          .field("label", &ImportedSeries::label, "Its label, when the vendor declares one.")
          .field("instrument", &ImportedSeries::instrument, "The instrument.")
          .field("records", &ImportedSeries::records, "Values read.")
          .field("new", &ImportedSeries::added, "Values new to the store.")
          .field("firstDate", &ImportedSeries::first_date, "First New York date.")
          .field("lastDate", &ImportedSeries::last_date, "Last.");
  return r;
}

// `newYork` repeats `time` as a New York clock reading, which makes a wrong zone visible before
// anything is written. In October New York is four hours behind UTC, so 13:31:00 UTC shows as
// 09:31:00; a file written in New York time but read as UTC would show its 09:31:00 as 05:31:00.
const json::Record& json_decl(json::Tag<SampleRecord>) {
  static const json::Record r =
      json::record<SampleRecord>("SampleRecord", "A record as it would be stored.")
          .field("line", &SampleRecord::line, "The file's line.")
          .field("time", &SampleRecord::time, "The vendor's time.")
          .field("newYork", &SampleRecord::new_york, "The same in New York (`2026-10-07 09:31:00`).")
          .field("instrument", &SampleRecord::instrument, "The instrument.")
          .field("name", &SampleRecord::name, "`vendor.package.level`.")
          .field("value", &SampleRecord::value, "The value; none when not applicable.");
  return r;
}

// A dry run and a real import share this shape, so `imported` can be read only together with
// `dryRun`: the same number means stored in one case and would be stored in the other. `importId`
// has a value only when something was written. `unreadable` is the full count while `problems`
// lists just the first few, so the list's length must not be taken for the total. A value already
// stored at the same vendor time is kept, so importing a corrected file does not overwrite it.
const json::Record& json_decl(json::Tag<ImportLevelHistoryOutput>) {
  static const json::Record r =
      json::record<ImportLevelHistoryOutput>("ImportLevelHistoryOutput", "`intel.import_level_history` output.")
          .field("dryRun", &ImportLevelHistoryOutput::dry_run, "Nothing was written.")
          .field("importId", &ImportLevelHistoryOutput::import_id,
                 "The import's id when written (`intel.undo_level_import` takes it).")
          .field("vendor", &ImportLevelHistoryOutput::vendor, "The vendor.")
          .field("adapter", &ImportLevelHistoryOutput::adapter,
                 "How the file was read (`mapping:acme-levels`, `script:acme-levels`, `backfill:acme`).")
          .field("rows", &ImportLevelHistoryOutput::rows, "Rows (or snapshots) in the file.")
          .field("records", &ImportLevelHistoryOutput::records, "Values read.")
          .field("imported", &ImportLevelHistoryOutput::imported, "Values stored (would be, on a dry run).")
          .field("duplicates", &ImportLevelHistoryOutput::duplicates,
                 "Values already stored at the same vendor time: kept as they were.")
          .field("unreadable", &ImportLevelHistoryOutput::unreadable, "Rows that could not be read.")
          .field("problems", &ImportLevelHistoryOutput::problems, "The first of them, and why.")
          .field("series", &ImportLevelHistoryOutput::series, "Each series.")
          .field("instruments", &ImportLevelHistoryOutput::instruments, "The instruments.")
          .field("firstDate", &ImportLevelHistoryOutput::first_date, "The first value's New York date.")
          .field("lastDate", &ImportLevelHistoryOutput::last_date, "The last.")
          .field("days", &ImportLevelHistoryOutput::days, "New York dates covered.")
          .field("samples", &ImportLevelHistoryOutput::samples, "A few records as they would be stored.")
          .field("saved", &ImportLevelHistoryOutput::saved, "The vendor key the adapter was saved under.")
          .field("notes", &ImportLevelHistoryOutput::notes, "What to know.");
  return r;
}

}  // namespace corvane::intel::history
