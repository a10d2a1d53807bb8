#pragma once
// An import mapping: the declarative description of one vendor's flat level files (which
// column holds the time, the instrument and the levels, a row per value or a column per
// level), its check, and its application to a level file's table. Level names, packages
// and the vendor stay exactly as the vendor writes them.
//
// Threading: plain values and pure functions, safe from any thread.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/fwd.hpp"
#include "intel/history/file/level_file.hpp"
#include "intel/history/file/level_table.hpp"
#include "intel/history/import.hpp"

namespace corvane::intel::history {

struct LevelColumn {
  std::string column;
  std::optional<std::string> level;    // default: the column's own name
  std::optional<std::string> package;  // default: the mapping's
  friend bool operator==(const LevelColumn&, const LevelColumn&) = default;
};

struct VocabularyEntry {
  std::optional<std::string> label;
  std::optional<std::string> package;
  std::optional<std::string> endpoint;
  std::optional<std::string> description;
  friend bool operator==(const VocabularyEntry&, const VocabularyEntry&) = default;
};

struct ImportMapping {
  std::string vendor;
  std::optional<std::string> package;
  std::string time;
  std::optional<std::string> time_format;
  std::optional<std::string> time_zone;
  std::optional<std::string> instrument;
  std::optional<std::string> instrument_value;
  std::map<std::string, std::string> instruments;
  std::optional<std::string> level;
  std::optional<std::string> value;
  std::vector<LevelColumn> levels;
  std::vector<std::string> only;
  std::vector<double> na_if;
  std::map<std::string, VocabularyEntry> vocabulary;
  std::optional<std::string> basis;
  std::optional<std::string> delimiter;
  friend bool operator==(const ImportMapping&, const ImportMapping&) = default;
};

const core::json::Record& json_decl(core::json::Tag<LevelColumn>);
const core::json::Record& json_decl(core::json::Tag<VocabularyEntry>);
const core::json::Record& json_decl(core::json::Tag<ImportMapping>);

// Every problem that makes the mapping unusable, in a fixed order; empty when usable.
std::vector<std::string> check_import_mapping(const ImportMapping& mapping);

// The ASCII letters (lower-cased) and digits of a name: how a column is found when no
// header equals it exactly.
std::string normalize_column_name(std::string_view name);

std::optional<std::size_t> find_column_in(const std::vector<std::string>& columns, std::string_view name);

std::string mapping_instrument(const std::map<std::string, std::string>& instruments, std::string_view ticker);

std::string mapping_level_package(const ImportMapping& mapping, std::string_view level, const LevelColumn* column);

// The values of the table's rows, a problem per unreadable row or cell, and what the
// mapping says of each (package, level); a failure is the whole file's.
std::expected<LevelFileRead, std::string> apply_import_mapping(const ImportMapping& mapping, const LevelTable& table);

// The whole reading of one file with a mapping; `every_seconds` (not 0) keeps per series
// the last value of each interval.
std::expected<LevelFileRead, std::string> read_file_with_mapping(const ImportMapping& mapping, const LevelFile& file,
                                                                 std::optional<std::uint32_t> every_seconds);

}  // namespace corvane::intel::history
