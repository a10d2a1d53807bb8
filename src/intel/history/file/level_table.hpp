#pragma once
// The formats of a level file's text (CSV, a JSON list, JSON lines, one JSON object),
// the table of named columns an import mapping reads, and the reading of a value cell.
//
// Threading: pure functions.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/csv.hpp"
#include "core/json/value.hpp"

namespace corvane::intel::history {

enum class LevelTextFormat { delimited, json_list, json_lines, json_object };

struct JsonRecord {
  std::uint64_t number = 0;  // position in the list, line of the JSON lines file, or 1
  core::json::Value value;
};

struct LevelRow {
  std::uint64_t line = 0;
  std::vector<std::string> cells;  // column order; a CSV row may have fewer or more
};

struct LevelTable {
  std::string format;  // "csv", "json" or "jsonl"
  std::vector<std::string> columns;
  std::vector<LevelRow> rows;
  std::optional<char> delimiter;  // "csv" only
};

// The columns of a JSON file come from this many records at most.
inline constexpr std::size_t kJsonColumnRecords = 200;

LevelTextFormat detect_level_file_format(std::string_view text);

std::expected<LevelTable, std::string> read_level_table(std::string_view text,
                                                        std::optional<char> delimiter = std::nullopt);

// The rows of a delimited text one at a time, as `read_level_table` makes its table of
// them, for a reader that need not hold them all: the header's columns first, then each
// row that is not blank. It borrows the text.
class LevelCsvRows {
 public:
  // "the file is empty" when no line holds anything.
  static std::expected<LevelCsvRows, std::string> open(std::string_view text, std::optional<char> delimiter);

  const std::vector<std::string>& columns() const { return columns_; }
  char delimiter() const { return delimiter_; }
  // The next row into `row`; false at the end of the text.
  bool next(LevelRow& row);

 private:
  LevelCsvRows(core::CsvReader reader, char delimiter) : reader_(reader), delimiter_(delimiter) {}

  core::CsvReader reader_;
  char delimiter_;
  std::vector<std::string> columns_;
};

std::expected<std::vector<JsonRecord>, std::string> read_json_records(std::string_view text);

struct JsonListScan {
  std::vector<std::pair<std::size_t, std::size_t>> spans;  // (offset, length) of each element
  bool complete = false;                                    // the closing bracket was reached
};

// The top-level elements of a JSON list, found by a byte scan, at most `limit` (0: all).
JsonListScan scan_json_list(std::string_view text, std::size_t limit = 0);

std::expected<LevelTable, std::string> json_records_table(std::string format, const std::vector<JsonRecord>& records);

// null: empty; booleans and numbers: their JSON text; a string itself; lists and objects: none.
std::optional<std::string> json_cell_text(const core::json::Value& value);

struct MissingValue {
  friend bool operator==(MissingValue, MissingValue) = default;
};
// A number, missing (blank, a missing marker or not finite), or "{} is not a number".
using ValueCell = std::variant<double, MissingValue>;
std::expected<ValueCell, std::string> read_value_cell(std::string_view text);

}  // namespace corvane::intel::history
