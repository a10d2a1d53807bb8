/*
 * Turns a vendor's history file into level values, a catalogue and a list of row problems.
 * `read_history_file` decodes the text, has `cut_snapshots` split it into JSON pieces, and runs
 * the package's live extraction on each piece. Pieces are views into the `LevelFile`'s bytes, so
 * the file must stay alive and unchanged while it is read. Trouble with the file as a whole is
 * returned as an error; trouble with one snapshot becomes a problem entry and reading goes on.
 */
#include "intel/history/backfill/history_file.hpp"

#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/json/json.hpp"
#include "core/levels.hpp"
#include "intel/history/file/level_table.hpp"
#include "intel/source/select/answer_extraction.hpp"
#include "intel/source/select/selector.hpp"

namespace corvane::intel::history {

namespace json = core::json;

namespace {

struct Snapshot {
  // Position used in problem messages and as the value's `line`: the element's place in a JSON
  // list, or the line number in JSON lines, both from 1.
  std::uint64_t number = 0;
  std::string_view text;
};

bool blank(std::string_view line) {
  return line.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos;
}

std::expected<std::vector<Snapshot>, std::string> cut_snapshots(std::string_view text) {
  std::vector<Snapshot> out;
  switch (detect_level_file_format(text)) {
    case LevelTextFormat::json_list: {
      const auto scan = scan_json_list(text);
      // An unfinished list is refused whole instead of importing the snapshots before the break,
      // which would look like a full day.
      if (!scan.complete) return std::unexpected(std::string("the JSON list does not end (a cut download?)"));
      std::uint64_t n = 0;
      for (const auto& [offset, length] : scan.spans) out.push_back({++n, text.substr(offset, length)});
      return out;
    }
    case LevelTextFormat::json_lines: {
      std::uint64_t line = 0;
      // Blank lines are counted but not kept, so numbers match the file: `a`, an empty line, then
      // `b` gives snapshots 1 and 3. `min` turns a missing final newline into the end of the text,
      // and `at` then steps past it and ends the loop.
      for (std::size_t at = 0; at <= text.size();) {
        const auto end = std::min(text.find('\n', at), text.size());
        ++line;
        if (auto piece = text.substr(at, end - at); !blank(piece)) out.push_back({line, piece});
        at = end + 1;
      }
      return out;
    }
    case LevelTextFormat::json_object:
      out.push_back({1, text});
      return out;
    case LevelTextFormat::delimited:
      break;
  }
  return std::unexpected(std::string("a history API's file is read as JSON snapshots; this is CSV"));
}

// Where a declared level stands in a snapshot: its own path, else its name as a key.
std::string declared_path(const FieldSpec& field) {
  if (field.path) return *field.path;
  std::string quoted = "[\"";
  for (char c : field.field) {
    // Quotes and backslashes in the name are escaped so that they stay part of the key: `a"b`
    // becomes `["a\"b"]`.
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"]";
}

}  // namespace

std::expected<LevelFileRead, std::string> read_history_file(const LevelSourceSpec& source, const RequestSpec& package,
                                                            const std::string& instrument, const std::string& basis,
                                                            const LevelFile& file, std::uint32_t interval) {
  // Checked before any decoding, because without a time selector not one snapshot could yield a
  // value.
  if (!package.as_of)
    return std::unexpected(fmt::format(
        "{}'s {} request names no snapshot time (asOf), so a history file's snapshots cannot be placed in time",
        source.vendor, package.id));
  auto text = decode_level_text(file);
  if (!text) return std::unexpected(std::move(text.error()));
  auto snapshots = cut_snapshots(*text);
  if (!snapshots) return std::unexpected(std::move(snapshots.error()));

  LevelFileRead read;
  ReadTables tables;
  read.vendor = source.vendor;
  // Counts the snapshots found, including those that later turn out not to parse or to lack a
  // time.
  read.rows = snapshots->size();
  // Runs parallel to `package.fields`; the lookup below uses the same index for both. Building it
  // once spares doing so per snapshot.
  std::vector<std::string> paths;
  for (const auto& f : package.fields) paths.push_back(declared_path(f));
  for (const auto& snapshot : *snapshots) {
    auto value = json::parse(snapshot.text);
    if (!value) {
      read.problems.push_back({snapshot.number, "not a snapshot: " + value.error().message});
      continue;
    }
    const auto extraction = extract_answer_levels(package, *value);
    if (!extraction.as_of) {
      read.problems.push_back({snapshot.number, "no snapshot time"});
      continue;
    }
    for (const auto& level : extraction.levels) {
      // A declared level this snapshot lacks has no value then, not a "not applicable" one.
      bool lacking = false;
      // Probes the snapshot itself, since the extraction reports a level even when its field is
      // absent. A level whose name matches no declared field is kept.
      for (std::size_t i = 0; i < package.fields.size(); ++i)
        if (package.fields[i].field == level.field && !select_path(paths[i], *value)) lacking = true;
      if (lacking) continue;
      ReadValue out;
      // A level that is present but unusable is still stored, with a reason in place of a number.
      if (level.value) {
        out.value = level.value->to_f64();
      } else {
        out.reason = tables.reason(read, level.value.error());
      }
      out.series = tables.series(read, instrument, level.package, level.field);
      out.time = *extraction.as_of;
      out.line = snapshot.number;
      read.values.push_back(std::move(out));
    }
  }
  // Built from the declared fields, not from the values seen, so a level without any value in this
  // file is still described. `try_emplace` keeps the first entry if a field is declared twice.
  for (const auto& f : package.fields) {
    CatalogueEntry entry;
    entry.label = f.label;
    entry.description = f.description;
    entry.endpoint = package.endpoint.value_or(package.id);
    entry.basis = basis;
    if (f.concept_annotation) entry.concept_annotation = json::to_value(*f.concept_annotation);
    read.catalogue.try_emplace({package.package, f.field}, std::move(entry));
  }
  // An interval of 0 keeps each snapshot's values. Otherwise the note appears just when something
  // was dropped, for instance "1 of 3 values".
  if (interval != 0) {
    const auto before = read.values.size();
    read.values = keep_last_per_interval(std::move(read.values), read.series, interval);
    if (read.values.size() < before)
      read.notes.push_back(fmt::format("kept the last snapshot of each {} s per level ({} of {} values): exact for bars "
                                       "of {} s or more",
                                       interval, read.values.size(), before, interval));
  }
  return read;
}

}  // namespace corvane::intel::history
