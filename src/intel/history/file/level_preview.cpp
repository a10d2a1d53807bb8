/*
 * Builds a small display summary of a level file from the start of its content. preview_level_file
 * opens the file, reads a capped head and drops a character cut at its end; preview_level_text
 * then detects the format and sends the text down the CSV or the JSON path, which fills format,
 * header and rows. Column guesses come last because they are computed from that header and those
 * rows. `complete` goes along because a cut head can end inside a row.
 */
#include "intel/history/file/level_preview.hpp"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "core/csv.hpp"
#include "core/json/json.hpp"
#include "intel/history/file/level_file.hpp"
#include "intel/history/file/level_table.hpp"
#include "intel/history/file/level_time.hpp"

namespace corvane::intel::history {
namespace json = core::json;
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool blank(std::string_view s) { return s.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos; }

std::string delimiter_text(char d) { return d == '\t' ? std::string("\\t") : std::string(1, d); }

void preview_json(io::PreviewFileOutput& out, std::string_view text, LevelTextFormat format) {
  std::vector<JsonRecord> records;
  std::uint64_t number = 0;
  // Elements that do not parse are passed over, so an object line cut by the end of the head drops
  // out instead of failing the preview.
  auto keep = [&](std::string_view element) {
    if (auto v = json::parse(element)) records.push_back(JsonRecord{number, std::move(*v)});
    ++number;
  };
  if (format == LevelTextFormat::json_list) {
    out.format = "json";
    const auto scan = scan_json_list(text, kPreviewRows);
    for (const auto& [at, len] : scan.spans) keep(text.substr(at, len));
  } else if (format == LevelTextFormat::json_lines) {
    out.format = "jsonl";
    std::size_t at = 0, seen = 0;
    while (at <= text.size() && seen < kPreviewRows) {
      const std::size_t end = text.find('\n', at);
      std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
      if (line.ends_with('\r')) line.remove_suffix(1);
      if (!blank(line)) {
        keep(line);
        ++seen;
      }
      if (end == std::string_view::npos) break;
      at = end + 1;
    }
  } else {
    out.format = "json_object";
    keep(text);
  }
  // A lone object cut by the end of the head does not parse, so only its format is reported.
  if (records.empty()) return;
  out.sample = json_display_value(records.front().value);
  if (auto table = json_records_table(out.format, records)) {
    out.header = std::move(table->columns);
    for (auto& row : table->rows) {
      for (auto& c : row.cells) c = cut_display_text(c);
      out.rows.push_back(std::move(row.cells));
    }
  } else if (out.sample->is_object()) {
    // No record has a plain value, so there is no table: the first record's top-level names still
    // serve as the header, and without rows each column is later guessed "empty".
    for (const auto& member : out.sample->as_object()) out.header.push_back(member.first);
  }
}

void preview_csv(io::PreviewFileOutput& out, std::string_view text, bool complete) {
  if (text.starts_with(kBom)) text.remove_prefix(kBom.size());
  std::optional<core::CsvRecord> first;
  {
    // The delimiter is not known yet: this pass looks for the first record that is not blank,
    // whose raw text decides it, and a second reader then splits the text again.
    core::CsvReader probe(text, ',');
    while (auto rec = probe.next_record()) {
      if (!blank(rec->raw)) {
        first = std::move(rec);
        break;
      }
    }
  }
  if (!first) return;
  const char delimiter = core::sniff_delimiter(first->raw);
  out.format = "csv";
  out.delimiter = delimiter_text(delimiter);
  core::CsvReader reader(text, delimiter);
  bool have_header = false;
  std::vector<std::vector<std::string>> rows;
  while (auto rec = reader.next_record()) {
    if (rec->line < first->line || blank(rec->raw)) continue;
    if (!have_header) {
      out.header = std::move(rec->fields);
      have_header = true;
      continue;
    }
    rows.push_back(std::move(rec->fields));
    // One row beyond the 20 is read so that dropping the last still leaves 20: a cut head with 500
    // rows collects 21 and keeps 20, one with 8 rows keeps 7.
    if (rows.size() == kPreviewRows + 1) break;
  }
  if (!complete && !rows.empty()) rows.pop_back();  // the cap may have cut it
  if (rows.size() > kPreviewRows) rows.resize(kPreviewRows);
  out.rows = std::move(rows);
}

}  // namespace

// Counts characters, not bytes: UTF-8 continuation bytes (10xxxxxx) are skipped, so a cut never
// falls inside a character. A text of 120 characters comes back as it is; one of 121 gives its
// first 119 and the ellipsis, 120 in all.
std::string cut_display_text(std::string_view text) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (chars == kDisplayChars - 1) {
      // The 120th character starts here: the text is cut when anything follows it.
      std::size_t j = i + 1;
      while (j < text.size() && (static_cast<unsigned char>(text[j]) & 0xC0) == 0x80) ++j;
      if (j == text.size()) return std::string(text);
      return fmt::format("{}\u2026", text.substr(0, i));
    }
    ++chars;
  }
  return std::string(text);
}

// Recurses, so the limits hold at every depth; objects keep all their members. A list of 5 becomes
// its first three items and the text "… 2 more".
json::Value json_display_value(const json::Value& value) {
  if (value.is_string()) return json::Value(cut_display_text(value.as_string()));
  if (value.is_array()) {
    const auto& items = value.as_array();
    json::Value::Array out;
    for (std::size_t i = 0; i < items.size() && i < 3; ++i) out.push_back(json_display_value(items[i]));
    if (items.size() > 3) out.push_back(json::Value(fmt::format("\u2026 {} more", items.size() - 3)));
    return json::Value(std::move(out));
  }
  if (value.is_object()) {
    json::Object out;
    for (const auto& member : value.as_object()) out.insert_or_assign(member.first, json_display_value(member.second));
    return json::Value(std::move(out));
  }
  return value;
}

std::vector<io::ColumnGuess> build_column_guesses(const std::vector<std::string>& header,
                                                  const std::vector<std::vector<std::string>>& rows) {
  std::vector<io::ColumnGuess> out;
  out.reserve(header.size());
  for (std::size_t i = 0; i < header.size(); ++i) {
    std::vector<std::string> values;
    for (const auto& row : rows) {
      if (i < row.size() && !blank(row[i])) values.push_back(row[i]);
    }
    io::ColumnGuess guess{header[i], "empty", std::nullopt, false, {}};
    for (std::size_t k = 0; k < values.size() && k < 3; ++k) guess.examples.push_back(cut_display_text(values[k]));
    if (!values.empty()) {
      // Time is tried before number, so a column of digits that guess_time_format accepts is not
      // reported as plain numbers.
      if (auto time = guess_time_format(header[i], values)) {
        guess.kind = "time";
        guess.time_format = time->format;
        guess.needs_zone = time->needs_zone;
      } else {
        // Missing markers read as values too: "5" and "n/a" make a number column, while one "abc"
        // turns it into text.
        const bool numbers = std::all_of(values.begin(), values.end(), [](const std::string& v) {
          return read_value_cell(v).has_value();
        });
        guess.kind = numbers ? "number" : "text";
      }
    }
    out.push_back(std::move(guess));
  }
  return out;
}

io::PreviewFileOutput preview_level_text(std::string_view text, bool complete) {
  io::PreviewFileOutput out;
  while (text.starts_with(kBom)) text.remove_prefix(kBom.size());
  out.partial = !complete;
  const auto format = detect_level_file_format(text);
  if (format == LevelTextFormat::delimited) {
    preview_csv(out, text, complete);
  } else {
    preview_json(out, text, format);
  }
  out.columns = build_column_guesses(out.header, out.rows);
  return out;
}

std::expected<io::PreviewFileOutput, std::string> preview_level_file(const std::filesystem::path& path,
                                                                     std::size_t head) {
  auto file = open_level_file(path);
  if (!file) return std::unexpected(std::move(file.error()));
  auto read = read_file_capped(file->fd(), file->gzip(), head);
  if (!read) return std::unexpected(std::move(read.error()));
  std::string_view text = read->bytes;
  // The cap can split the last character, so a cut read may lose up to 4 trailing bytes: of 1000
  // bytes with 998 valid, 998 go on. A whole file gets no such allowance, nor does an invalid byte
  // further from the end.
  if (const std::size_t valid = utf8_valid_prefix(text); valid != text.size()) {
    if (read->complete || valid + 4 < text.size()) {
      return std::unexpected(fmt::format("{} is not text (nor gzip-compressed text)", file->name()));
    }
    text = text.substr(0, valid);
  }
  io::PreviewFileOutput out = preview_level_text(text, read->complete);
  out.path = path.string();
  out.file_name = file->name();
  out.bytes = file->size();
  out.compressed = file->gzip();
  return out;
}

}  // namespace corvane::intel::history
