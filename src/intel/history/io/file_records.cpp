// JSON declarations of the file preview records.
#include "intel/history/io/file_records.hpp"

#include "core/json/declare.hpp"

namespace corvane::intel::history::io {

namespace json = core::json;

// `min_length(1)` belongs to the field declared just before it, so it must stay directly after
// `path`. It turns down an empty string only; whether the file exists or lies in an allowed
// directory is not settled by this declaration.
const json::Record& json_decl(json::Tag<PreviewFileInput>) {
  static const json::Record r =
      json::record<PreviewFileInput>("PreviewFileInput", "`intel.preview_file` input.")
          .field("path", &PreviewFileInput::path,
                 "The file, inside the user's home or Corvane's data directory (`~/Downloads/acme.csv`).")
          .min_length(1)
          .refuse_unknown();
  return r;
}

// `timeFormat` and `needsZone` are read together. A cell such as `2026-10-07 09:31:00` fits
// `%Y-%m-%d %H:%M:%S` but names no zone, so the mapping has to supply one; a `unix_s` number
// counts from a fixed instant and needs none.
const json::Record& json_decl(json::Tag<ColumnGuess>) {
  static const json::Record r =
      json::record<ColumnGuess>("ColumnGuess", "One column of a previewed file.")
          .field("name", &ColumnGuess::name, "The column (a JSON record's key).")
          .field("kind", &ColumnGuess::kind, "`number`, `time`, `text` or `empty`, from the rows read.")
          .field("timeFormat", &ColumnGuess::time_format,
                 "For a time: how it is written (`unix_s`, `unix_ms`, `unix_ns`, `rfc3339`, or a pattern\n"
                 "such as `%Y-%m-%d %H:%M:%S`), and whether it carries a zone.")
          .field("needsZone", &ColumnGuess::needs_zone,
                 "A time without a zone or offset: the mapping must say its `timeZone`.")
          .field("examples", &ColumnGuess::examples, "Up to three values as written.");
  return r;
}

const json::Record& json_decl(json::Tag<PreviewFileOutput>) {
  static const json::Record r =
      json::record<PreviewFileOutput>("PreviewFileOutput",
                                      "`intel.preview_file` output: the head of a file, never the whole of it.")
          .field("path", &PreviewFileOutput::path, "The file, resolved.")
          .field("fileName", &PreviewFileOutput::file_name, "Its name.")
          .field("bytes", &PreviewFileOutput::bytes, "Its size on disk.")
          .field("compressed", &PreviewFileOutput::compressed, "It is gzip-compressed (read through).")
          .field("format", &PreviewFileOutput::format,
                 "`csv`, `json` (a list of records), `jsonl` (a record a line), `json_object` (one object) or `text`.")
          .field("delimiter", &PreviewFileOutput::delimiter, "The CSV delimiter.")
          .field("header", &PreviewFileOutput::header, "The header (a CSV's first line; the first JSON record's keys).")
          .field("rows", &PreviewFileOutput::rows, "Up to 20 rows after the header, as written (long cells cut).")
          .field("columns", &PreviewFileOutput::columns, "Each column, guessed from those rows.")
          .field("sample", &PreviewFileOutput::sample, "The first JSON record, long lists cut to three items.")
          .field("adapters", &PreviewFileOutput::adapters, "Saved adapters that recognise the file.")
          .field("partial", &PreviewFileOutput::partial, "The preview read only the file's head.");
  return r;
}

}  // namespace corvane::intel::history::io
