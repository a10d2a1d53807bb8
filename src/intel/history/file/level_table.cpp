/*
 * Turns the text of a level file into a table of named columns and text cells. read_level_table
 * detects the format first: delimited text is read row by row through LevelCsvRows, while JSON
 * goes through read_json_records, which finds and parses the records, and json_records_table,
 * which flattens them into columns. A lone JSON object is refused there. read_value_cell stands
 * apart: it takes one cell's text and tells a number from a missing value or an error.
 */
#include "intel/history/file/level_table.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "core/csv.hpp"
#include "core/json/json.hpp"

namespace corvane::intel::history {
namespace json = core::json;
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_ws(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view skip_boms(std::string_view s) {
  while (s.starts_with(kBom)) s.remove_prefix(kBom.size());
  return s;
}

bool blank(std::string_view s) { return trim(s).empty(); }

// Splits at "\n"; calls `each(line_number, line)` with a final "\r" dropped.
template <class Each>
void for_each_line(std::string_view text, Each&& each) {
  // Lines count from 1. Text that ends in "\n" yields one more, empty line, which the callers pass
  // over as blank; `each` stops the walk by returning false.
  std::uint64_t number = 0;
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t end = text.find('\n', at);
    std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    ++number;
    if (!each(number, line)) return;
    if (end == std::string_view::npos) return;
    at = end + 1;
  }
}

std::expected<LevelTable, std::string> read_csv_table(std::string_view text, std::optional<char> delimiter) {
  auto rows = LevelCsvRows::open(text, delimiter);
  if (!rows) return std::unexpected(std::move(rows.error()));
  LevelTable table{"csv", rows->columns(), {}, rows->delimiter()};
  LevelRow row;
  while (rows->next(row)) table.rows.push_back(std::move(row));
  return table;
}

}  // namespace

std::expected<LevelCsvRows, std::string> LevelCsvRows::open(std::string_view text, std::optional<char> delimiter) {
  text = skip_boms(text);
  std::optional<core::CsvRecord> header;
  {
    // The comma is provisional: this pass only looks for the first record that is not blank, whose
    // raw text the delimiter is sniffed from when the caller gave none.
    core::CsvReader probe(text, ',');
    while (auto rec = probe.next_record()) {
      if (!blank(rec->raw)) {
        header = std::move(rec);
        break;
      }
    }
  }
  if (!header) return std::unexpected(std::string("the file is empty"));
  const char delim = delimiter.value_or(core::sniff_delimiter(header->raw));
  LevelCsvRows rows(core::CsvReader(text, delim), delim);
  // Reads up to and including the header, so the first call of `next` yields the first data row.
  // Blank records above the header's line are skipped.
  while (auto rec = rows.reader_.next_record()) {
    if (rec->line < header->line || blank(rec->raw)) continue;
    rows.columns_ = std::move(rec->fields);
    break;
  }
  return rows;
}

bool LevelCsvRows::next(LevelRow& row) {
  while (auto rec = reader_.next_record()) {
    if (blank(rec->raw)) continue;
    row.line = rec->line;
    row.cells = std::move(rec->fields);
    return true;
  }
  return false;
}

LevelTextFormat detect_level_file_format(std::string_view text) {
  text = skip_boms(text);
  while (!text.empty() && is_ws(text.front())) text.remove_prefix(1);
  // Empty text counts as delimited, so read_level_table ends in the CSV path's "the file is
  // empty".
  if (text.empty()) return LevelTextFormat::delimited;
  if (text.front() == '[') return LevelTextFormat::json_list;
  if (text.front() != '{') return LevelTextFormat::delimited;
  // The first two non-blank lines decide. {"a":1} followed by {"a":2} is JSON lines; a first line
  // of just { stops the walk at once, and a single line stays json_object.
  int seen = 0;  // non-empty lines looked at
  LevelTextFormat format = LevelTextFormat::json_object;
  for_each_line(text, [&](std::uint64_t, std::string_view line) {
    line = trim(line);
    if (line.empty()) return true;
    if (seen++ == 0) return line.ends_with('}');  // a first line that ends an object: look on
    if (line.starts_with('{')) format = LevelTextFormat::json_lines;
    return false;
  });
  return format;
}

std::expected<LevelTable, std::string> read_level_table(std::string_view text, std::optional<char> delimiter) {
  text = skip_boms(text);
  switch (detect_level_file_format(text)) {
    case LevelTextFormat::json_list:
    case LevelTextFormat::json_lines: {
      const bool list = detect_level_file_format(text) == LevelTextFormat::json_list;
      auto records = read_json_records(text);
      if (!records) return std::unexpected(std::move(records.error()));
      return json_records_table(list ? "json" : "jsonl", *records);
    }
    case LevelTextFormat::json_object:
      return std::unexpected(std::string(
          "the file is one JSON object, not a list of records: read it with the vendor's adapter, or a JavaScript one"));
    case LevelTextFormat::delimited:
      break;
  }
  return read_csv_table(text, delimiter);
}

// Tracks only strings and bracket depth; whether an element is valid JSON is left to json::parse.
// In [ {"a":1} , 2 ] the spans are (2, 7) and (12, 1), without the white space around the
// elements. Blank text counts as complete with no elements, text that does not open with "[" as
// incomplete.
JsonListScan scan_json_list(std::string_view text, std::size_t limit) {
  JsonListScan out;
  std::size_t i = 0;
  const std::size_t n = text.size();
  for (;;) {
    if (i < n && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) {
      ++i;
    } else if (text.substr(i).starts_with(kBom)) {
      i += kBom.size();
    } else {
      break;
    }
  }
  if (i == n) {
    out.complete = true;
    return out;
  }
  if (text[i] != '[') return out;
  ++i;
  int depth = 0;
  bool in_string = false;
  std::optional<std::size_t> start;
  std::size_t last = 0;  // one past the element's last byte that is not white space
  for (; i < n; ++i) {
    const char c = text[i];
    if (in_string) {
      // Steps over the escaped byte, so an escaped quote does not end the string.
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      last = std::min(i + 1, n);
      continue;
    }
    if (depth == 0 && (c == ',' || c == ']')) {
      if (start) out.spans.emplace_back(*start, last - *start);
      start.reset();
      if (c == ']') {
        out.complete = true;
        return out;
      }
      // Tested at a comma only: a list of exactly `limit` elements still reaches its bracket and
      // is complete, while one more element leaves `complete` false.
      if (limit != 0 && out.spans.size() >= limit) return out;
      continue;
    }
    if (is_ws(c)) continue;
    if (!start) start = i;
    last = i + 1;
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      ++depth;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return out;
}

// All or nothing: the first record that does not parse fails the whole read, and the message says
// which. List records are numbered by position from 1, JSON lines by their line in the text with
// blank lines counted, so a record on the third line after a blank second one is number 3.
std::expected<std::vector<JsonRecord>, std::string> read_json_records(std::string_view text) {
  text = skip_boms(text);
  std::vector<JsonRecord> out;
  if (detect_level_file_format(text) == LevelTextFormat::json_list) {
    const auto scan = scan_json_list(text);
    if (!scan.complete) return std::unexpected(std::string("the JSON list does not end"));
    out.reserve(scan.spans.size());
    std::uint64_t number = 0;
    for (const auto& [at, len] : scan.spans) {
      ++number;
      auto value = json::parse(text.substr(at, len));
      if (!value) return std::unexpected(fmt::format("record {}: {}", number, value.error().to_string()));
      out.push_back(JsonRecord{number, std::move(*value)});
    }
    return out;
  }
  std::optional<std::string> failure;
  for_each_line(text, [&](std::uint64_t number, std::string_view line) {
    if (blank(line)) return true;
    auto value = json::parse(line);
    if (!value) {
      failure = fmt::format("line {}: {}", number, value.error().to_string());
      return false;
    }
    out.push_back(JsonRecord{number, std::move(*value)});
    return true;
  });
  if (failure) return std::unexpected(std::move(*failure));
  return out;
}

std::optional<std::string> json_cell_text(const json::Value& value) {
  if (value.is_null()) return std::string();
  if (value.is_bool()) return std::string(value.as_bool() ? "true" : "false");
  if (value.is_number()) return json::to_text(value);
  if (value.is_string()) return value.as_string();
  return std::nullopt;
}

// Columns stand in the order in which a plain value is first met. {"a":1,"b":[2]} then {"b":3}
// gives the columns a and b and the rows "1", "" and "", "3". Each record gets a row, even one
// that is not an object, whose cells are then empty.
std::expected<LevelTable, std::string> json_records_table(std::string format, const std::vector<JsonRecord>& records) {
  LevelTable table{std::move(format), {}, {}, std::nullopt};
  // A name first met after the 200th record gets no column, though every record still gets its
  // row.
  const std::size_t head = std::min(records.size(), kJsonColumnRecords);
  for (std::size_t r = 0; r < head; ++r) {
    if (!records[r].value.is_object()) continue;
    for (const auto& member : records[r].value.as_object()) {
      const auto& v = member.second;
      if (v.is_array() || v.is_object()) continue;
      if (std::find(table.columns.begin(), table.columns.end(), member.first) == table.columns.end()) {
        table.columns.push_back(member.first);
      }
    }
  }
  if (table.columns.empty()) {
    return std::unexpected(std::string(
        "the JSON holds no records with plain values (a nested format needs the vendor's adapter or a JavaScript one)"));
  }
  table.rows.reserve(records.size());
  for (const auto& record : records) {
    LevelRow row{record.number, {}};
    row.cells.reserve(table.columns.size());
    for (const auto& column : table.columns) {
      const json::Value* v = record.value.is_object() ? record.value.find(column) : nullptr;
      row.cells.push_back(v ? json_cell_text(*v).value_or(std::string()) : std::string());
    }
    table.rows.push_back(std::move(row));
  }
  return table;
}

// Missing is a result, not an error; the error is for text that is neither number nor marker.
// "$1,234.50" gives 1234.5, "N/A" is missing, "5%" is refused. A comma is always dropped as a
// thousands separator, so "1,5" reads as 15.
std::expected<ValueCell, std::string> read_value_cell(std::string_view text) {
  const std::string_view trimmed = trim(text);
  if (trimmed.empty()) return MissingValue{};
  // A missing marker starts with a letter, "-" or the dash's first byte: a cell that starts
  // with a digit is never compared with them.
  const char first = trimmed.front();
  if (!(first >= '0' && first <= '9')) {
    static constexpr std::string_view kMissing[] = {"-", "na", "nan", "n/a", "\xE2\x80\x94", "null", "none"};
    for (std::string_view marker : kMissing) {
      if (std::ranges::equal(trimmed, marker, [](char c, char m) {
            return (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == m;
          }))
        return MissingValue{};
    }
  }
  // Spaces, dollar signs and thousands separators are dropped; most cells have none.
  const auto dropped = [](char c) { return c == ' ' || c == '$' || c == ',' || c == '_'; };
  std::string digits;
  std::string_view body = trimmed;
  if (std::ranges::any_of(trimmed, dropped)) {
    digits.reserve(trimmed.size());
    for (const char c : trimmed) {
      if (!dropped(c)) digits += c;
    }
    body = digits;
  }
  bool negative = false;
  // std::from_chars takes a leading minus but no plus, so the sign is read by hand.
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  double value = 0;
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
  // A second sign ("--5") reads as no number.
  if (body.empty() || body.front() == '+' || body.front() == '-' || ec != std::errc() ||
      end != body.data() + body.size()) {
    // Well formed but outside the range of a double, such as "1e999": this counts as missing
    // instead of being refused.
    if (ec == std::errc::result_out_of_range && end == body.data() + body.size()) return MissingValue{};
    return std::unexpected(fmt::format("{} is not a number", trimmed));
  }
  // std::from_chars also accepts "inf", which ends here as missing.
  if (!std::isfinite(value)) return MissingValue{};
  return negative ? -value : value;
}

}  // namespace corvane::intel::history
