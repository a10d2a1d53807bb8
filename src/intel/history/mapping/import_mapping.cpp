#include "intel/history/mapping/import_mapping.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include <date/tz.h>
#include <fmt/format.h>

#include "core/json/declare.hpp"
#include "intel/history/file/level_time.hpp"

namespace corvane::intel::history {
namespace json = core::json;
namespace {

constexpr double kNaTolerance = 1e-12;

std::string_view trim(std::string_view s) {
  constexpr std::string_view ws = " \t\r\n\v\f";
  const auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

bool is_zone(const std::string& name) {
  if (name.empty()) return false;
  try {
    (void)date::locate_zone(name);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::string join(const std::vector<std::string>& parts, std::string_view by) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += by;
    out += parts[i];
  }
  return out;
}

std::expected<std::size_t, std::string> column_for(const LevelTable& table, std::string_view name,
                                                   std::string_view role) {
  if (auto at = find_column(table, name)) return *at;
  return std::unexpected(fmt::format("no column {} for the {}; the file has {}", name, role, join(table.columns, ", ")));
}

const std::string& cell(const LevelRow& row, std::size_t at) {
  static const std::string empty;
  return at < row.cells.size() ? row.cells[at] : empty;
}

}  // namespace

const json::Record& json_decl(json::Tag<LevelColumn>) {
  static const json::Record r =
      json::record<LevelColumn>("LevelColumn", "One column of a wide file that holds a level.")
          .field("column", &LevelColumn::column, "The column.")
          .field("level", &LevelColumn::level, "The vendor's name for the level (default: the column's own name).")
          .field("package", &LevelColumn::package, "Its package, when it differs from the mapping's.")
          .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<VocabularyEntry>) {
  static const json::Record r =
      json::record<VocabularyEntry>("VocabularyEntry", "What the vendor says about one of its levels.")
          .field("label", &VocabularyEntry::label, "The vendor's own name for it (`Call Wall`).")
          .field("package", &VocabularyEntry::package, "Its package, when it differs from the mapping's.")
          .field("endpoint", &VocabularyEntry::endpoint, "The vendor request or product it comes from.")
          .field("description", &VocabularyEntry::description, "What the vendor says it means.")
          .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<ImportMapping>) {
  static const json::Record r =
      json::record<ImportMapping>("ImportMapping", "A vendor's flat files, mapped: kept under the vendor's name once it worked.")
          .field("vendor", &ImportMapping::vendor,
                 "The vendor, as it writes its name (`Acme Levels`). Every series keeps it verbatim.")
          .field("package", &ImportMapping::package,
                 "The vendor's package or product for every level (unless a level says otherwise).")
          .field("time", &ImportMapping::time, "The column holding the time.")
          .field("timeFormat", &ImportMapping::time_format,
                 "How times are written: `auto` (default: Unix seconds, ms or ns by size, RFC 3339, common\n"
                 "date-times), `unix_s`, `unix_ms`, `unix_ns`, `rfc3339`, or a pattern\n"
                 "(`%Y-%m-%d %H:%M:%S`, `%m/%d/%Y %H:%M`).")
          .field("timeZone", &ImportMapping::time_zone,
                 "The IANA zone of times written without an offset (`America/New_York`). Required for them.")
          .field("instrument", &ImportMapping::instrument, "The column holding the instrument (the vendor's ticker).")
          .field("instrumentValue", &ImportMapping::instrument_value,
                 "The instrument of every row, when the file has no such column (`NDX`).")
          .field("instruments", &ImportMapping::instruments,
                 "The vendor's tickers as Corvane instruments (`{\"NQ_NDX\": \"NQ\"}`); others are kept.")
          .defaulted()
          .field("level", &ImportMapping::level, "A row per value (long): the column naming the level.")
          .field("value", &ImportMapping::value, "A row per value (long): the column holding its value.")
          .field("levels", &ImportMapping::levels, "A column per level (wide).")
          .defaulted()
          .field("only", &ImportMapping::only, "Long form: only these levels (default: every level the file names).")
          .defaulted()
          .field("naIf", &ImportMapping::na_if,
                 "Values the vendor writes for \"not applicable\" (`0`): stored without a price, never\nas price 0.")
          .defaulted()
          .field("vocabulary", &ImportMapping::vocabulary, "The vendor's vocabulary, by level name.")
          .defaulted()
          .field("basis", &ImportMapping::basis, "The price space the values are in (default: the instrument).")
          .field("delimiter", &ImportMapping::delimiter, "The CSV delimiter (default: read from the header).")
          .refuse_unknown();
  return r;
}

std::vector<std::string> check_import_mapping(const ImportMapping& m) {
  std::vector<std::string> problems;
  if (trim(m.vendor).empty()) problems.emplace_back("name the vendor, as it writes its name");
  if (trim(m.time).empty()) problems.emplace_back("say which column holds the time");
  if (!m.instrument && !m.instrument_value) {
    problems.emplace_back("say which column holds the instrument, or the instrument of every row (instrumentValue)");
  }
  const bool level = m.level.has_value(), value = m.value.has_value(), wide = !m.levels.empty();
  if (!level && !value && !wide) {
    problems.emplace_back("say where the levels are: level and value columns, or levels (a column per level)");
  } else if (wide && (level || value)) {
    problems.emplace_back("give either level and value (a row per value) or levels (a column per level), not both");
  } else if (!wide && level != value) {
    problems.emplace_back("a row per value needs both the level column and the value column");
  }
  if (m.time_zone && !is_zone(*m.time_zone)) {
    problems.push_back(fmt::format("{} is not an IANA time zone (America/New_York, UTC)", *m.time_zone));
  }
  return problems;
}

std::string normalize_column_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (const char c : name) {
    if (c >= 'A' && c <= 'Z') {
      out += static_cast<char>(c - 'A' + 'a');
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out += c;
    }
  }
  return out;
}

std::optional<std::size_t> find_column(const LevelTable& table, std::string_view name) {
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    if (table.columns[i] == name) return i;
  }
  const std::string wanted = normalize_column_name(name);
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    if (normalize_column_name(table.columns[i]) == wanted) return i;
  }
  return std::nullopt;
}

std::string mapping_instrument(const std::map<std::string, std::string>& instruments, std::string_view ticker) {
  const std::string trimmed(trim(ticker));
  if (auto it = instruments.find(trimmed); it != instruments.end()) return it->second;
  return trimmed;
}

std::string mapping_level_package(const ImportMapping& m, std::string_view level, const LevelColumn* column) {
  if (column && column->package) return std::string(trim(*column->package));
  if (auto it = m.vocabulary.find(std::string(level)); it != m.vocabulary.end() && it->second.package) {
    return std::string(trim(*it->second.package));
  }
  if (m.package) return std::string(trim(*m.package));
  return {};
}

std::expected<LevelFileRead, std::string> apply_import_mapping(const ImportMapping& m, const LevelTable& table) {
  if (auto problems = check_import_mapping(m); !problems.empty()) return std::unexpected(join(problems, "; "));
  auto time_at = column_for(table, m.time, "time");
  if (!time_at) return std::unexpected(std::move(time_at.error()));
  std::optional<std::size_t> instrument_at;
  if (m.instrument) {
    auto at = column_for(table, *m.instrument, "instrument");
    if (!at) return std::unexpected(std::move(at.error()));
    instrument_at = *at;
  }
  const std::string format = m.time_format.value_or("auto");
  const std::optional<std::string_view> zone =
      m.time_zone ? std::optional<std::string_view>(*m.time_zone) : std::nullopt;
  const std::string vendor(trim(m.vendor));
  const std::string not_applicable = fmt::format("{} marks it not applicable", vendor);

  struct Wide {
    std::string level, package;
    std::size_t at;
  };
  std::vector<Wide> wide;
  std::size_t level_at = 0, value_at = 0;
  if (!m.levels.empty()) {
    for (const auto& lc : m.levels) {
      std::string name = lc.level.value_or(lc.column);
      std::string package = mapping_level_package(m, name, &lc);
      auto at = column_for(table, lc.column, "level");
      if (!at) return std::unexpected(std::move(at.error()));
      wide.push_back(Wide{std::move(name), std::move(package), *at});
    }
  } else {
    auto l = column_for(table, *m.level, "level name");
    if (!l) return std::unexpected(std::move(l.error()));
    auto v = column_for(table, *m.value, "value");
    if (!v) return std::unexpected(std::move(v.error()));
    level_at = *l;
    value_at = *v;
  }

  LevelFileRead out;
  out.vendor = vendor;
  out.rows = table.rows.size();
  auto add = [&](const std::string& text, const std::string& level, const std::string& package,
                 const std::string& instrument, core::Timestamp time, std::uint64_t line) {
    auto read = read_value_cell(text);
    if (!read) {
      out.problems.push_back(RowProblem{line, fmt::format("{}: {}", level, read.error())});
      return;
    }
    if (!std::holds_alternative<double>(*read)) return;
    const double v = std::get<double>(*read);
    const bool na = std::any_of(m.na_if.begin(), m.na_if.end(), [&](double n) { return std::fabs(v - n) < kNaTolerance; });
    out.values.push_back(ReadValue{na ? std::nullopt : std::optional<double>(v), instrument, package, level,
                                   na ? std::optional<std::string>(not_applicable) : std::nullopt, time, line});
  };

  for (const auto& row : table.rows) {
    auto time = parse_level_time(cell(row, *time_at), format, zone);
    if (!time) {
      out.problems.push_back(RowProblem{row.line, std::move(time.error())});
      continue;
    }
    const std::string instrument =
        mapping_instrument(m.instruments, instrument_at ? cell(row, *instrument_at) : *m.instrument_value);
    if (instrument.empty()) {
      out.problems.push_back(RowProblem{row.line, "no instrument"});
      continue;
    }
    if (wide.empty()) {
      const std::string level(trim(cell(row, level_at)));
      if (level.empty()) {
        out.problems.push_back(RowProblem{row.line, "no level name"});
        continue;
      }
      if (!m.only.empty() && std::find(m.only.begin(), m.only.end(), level) == m.only.end()) continue;
      add(cell(row, value_at), level, mapping_level_package(m, level, nullptr), instrument, *time, row.line);
    } else {
      for (const auto& w : wide) add(cell(row, w.at), w.level, w.package, instrument, *time, row.line);
    }
  }

  std::set<std::pair<std::string, std::string>> pairs;
  for (const auto& v : out.values) pairs.emplace(v.package, v.level);
  for (const auto& [package, level] : pairs) {
    CatalogueEntry entry;
    if (auto it = m.vocabulary.find(level); it != m.vocabulary.end()) {
      entry.label = it->second.label;
      entry.endpoint = it->second.endpoint;
      entry.description = it->second.description;
    }
    entry.basis = m.basis;
    out.catalogue.emplace(std::make_pair(package, level), std::move(entry));
  }
  return out;
}

std::expected<LevelFileRead, std::string> read_file_with_mapping(const ImportMapping& m, const LevelFile& file,
                                                                 std::optional<std::uint32_t> every_seconds) {
  std::optional<char> delimiter;
  if (m.delimiter && !m.delimiter->empty()) delimiter = *m.delimiter == "\\t" ? '\t' : m.delimiter->front();
  auto text = decode_level_text(file);
  if (!text) return std::unexpected(std::move(text.error()));
  auto table = read_level_table(*text, delimiter);
  if (!table) return std::unexpected(std::move(table.error()));
  auto read = apply_import_mapping(m, *table);
  if (!read) return read;
  if (every_seconds && *every_seconds != 0) {
    const std::size_t before = read->values.size();
    read->values = keep_last_per_interval(std::move(read->values), *every_seconds);
    read->notes.push_back(
        fmt::format("kept the last value of each {} s per series: {} of {}", *every_seconds, read->values.size(), before));
  }
  return read;
}

}  // namespace corvane::intel::history
