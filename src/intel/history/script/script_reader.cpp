/*
 * Turns what a level adapter's JavaScript returned into the values of a file. read_with_script
 * decodes the file's text, runs the engine on it and hands the returned value and the printed text
 * to script_records_to_read, which walks the records by index and gathers values, problems and
 * notes in one LevelFileRead. A failure in decoding, in the engine or in the returned shape ends
 * the read with an error, while an unreadable record costs only itself. Thinning by interval comes
 * last, because it works on the finished values and their series.
 */
#include "intel/history/script/script_reader.hpp"

#include <array>
#include <cmath>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/json/json.hpp"
#include "core/text.hpp"
#include "intel/history/file/level_table.hpp"
#include "intel/history/file/level_time.hpp"
#include "script/engine.hpp"

namespace corvane::intel::history {

namespace json = core::json;

namespace {

constexpr std::size_t kPrintedChars = 400;

// Element `i` of a member that is a list, else the member itself.
const json::Value& at(const json::Value& member, std::size_t i) {
  // Makes no bounds check of its own: `i` must be below the common list length, which
  // script_records_to_read establishes before its loop.
  return member.is_array() ? member.as_array()[i] : member;
}

// A JSON number of any kind as a double.
double number_of(const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::unsigned_int:
      return static_cast<double>(v.as_uint());
    case json::Kind::signed_int:
      return static_cast<double>(v.as_int());
    // Both callers test is_number() first, so no string or null reaches as_double().
    default:
      return v.as_double();
  }
}

std::expected<core::Timestamp, std::string> record_time(const json::Value& v) {
  // A number is written out as text so that it takes the same parse_level_time path as a string.
  if (v.is_number()) return parse_level_time(fmt::format("{}", number_of(v)), "auto", std::nullopt);
  if (v.is_string()) return parse_level_time(v.as_string(), "auto", std::nullopt);
  return std::unexpected(json::to_text(v) + " is not a time");
}

}  // namespace

std::optional<std::string> script_value_text(const json::Value& value) {
  if (value.is_number()) return json::to_text(value);
  if (!value.is_string()) return std::nullopt;
  const auto trimmed = core::trim_unicode_whitespace(value.as_string());
  // A blank string counts as absent: for an instrument or level that makes the record a problem,
  // for a package it means no package.
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::expected<LevelFileRead, std::string> script_records_to_read(std::string_view vendor, const json::Value& returned,
                                                                 std::string_view printed) {
  static constexpr std::array<std::string_view, 4> kRequired{"time", "instrument", "level", "value"};
  std::array<const json::Value*, 4> members{};
  for (std::size_t k = 0; k < kRequired.size(); ++k) {
    // A result that is not an object takes the path of a missing member, so a bare list is
    // reported as lacking "time", the first name tried.
    members[k] = returned.is_object() ? returned.find(kRequired[k]) : nullptr;
    if (!members[k])
      return std::unexpected(fmt::format(
          "records() returned no {}; return an object with time, instrument, level and value", kRequired[k]));
  }
  const json::Value* package = returned.find("package");
  std::vector<std::size_t> lengths;
  for (const auto* m : {members[0], members[1], members[2], members[3], package})
    if (m && m->is_array()) lengths.push_back(m->as_array().size());
  // With no list at all the single values form one record; with empty lists the count is 0 and the
  // loop does not run. Three times, three values and one instrument give lengths {3, 3} and a
  // count of 3.
  std::size_t count = lengths.empty() ? 1 : lengths.front();
  if (std::ranges::any_of(lengths, [&](std::size_t n) { return n != lengths.front(); }))
    return std::unexpected(fmt::format("records() returned lists of different lengths ([{}])", fmt::join(lengths, ", ")));

  LevelFileRead read;
  ReadTables tables;
  read.vendor = std::string(core::trim_unicode_whitespace(vendor));
  read.rows = count;
  const std::string no_value = read.vendor + " gives no value";
  const auto& [time, instrument, level, value] = members;
  for (std::size_t i = 0; i < count; ++i) {
    // The 1-based position in the returned lists, not a line of the source file.
    const std::uint64_t line = i + 1;
    auto when = record_time(at(*time, i));
    if (!when) {
      read.problems.push_back({line, "time: " + when.error()});
      continue;
    }
    auto instrument_text = script_value_text(at(*instrument, i));
    auto level_text = script_value_text(at(*level, i));
    if (!instrument_text || !level_text) {
      read.problems.push_back({line, "no instrument or level name"});
      continue;
    }
    const auto& v = at(*value, i);
    std::optional<double> price;
    if (v.is_number()) {
      // A number that is not finite leaves `price` empty, so the record is kept with a reason
      // instead of being dropped. A null, or a text cell that reads as something other than a
      // number, ends the same way.
      if (const double number = number_of(v); std::isfinite(number)) price = number;
    } else if (v.is_string()) {
      auto cell = read_value_cell(v.as_string());
      if (!cell) {
        read.problems.push_back({line, fmt::format("{}: {}", *level_text, cell.error())});
        continue;
      }
      if (const auto* number = std::get_if<double>(&*cell)) price = *number;
    } else if (!v.is_null()) {
      read.problems.push_back({line, fmt::format("{}: {} is not a number", *level_text, json::to_text(v))});
      continue;
    }
    std::string package_text = package ? script_value_text(at(*package, i)).value_or("") : std::string();
    // try_emplace leaves an entry that is already there alone, so repeated records of one package
    // and level add a single entry.
    read.catalogue.try_emplace({package_text, *level_text});
    ReadValue out;
    out.value = price;
    out.series = tables.series(read, *instrument_text, package_text, *level_text);
    if (!price) out.reason = tables.reason(read, no_value);
    out.time = *when;
    out.line = line;
    read.values.push_back(std::move(out));
  }
  if (!core::trim_unicode_whitespace(printed).empty())
    read.notes.push_back("it printed: " + core::first_chars(printed, kPrintedChars));
  return read;
}

std::expected<LevelFileRead, std::string> read_with_script(std::string_view vendor, std::string_view code,
                                                           const LevelFile& file,
                                                           std::optional<std::uint32_t> every_seconds,
                                                           const script::ScriptLimits& limits) {
  auto text = decode_level_text(file);
  if (!text) return std::unexpected(std::move(text.error()));
  auto answer = script::ScriptEngine::records(code, *text, file.name, limits);
  if (!answer) return std::unexpected("the adapter's code: " + script::one_line(answer.error()));
  auto read = script_records_to_read(vendor, answer->value, answer->logs);
  // Only `values` is replaced: `rows` and `problems` still describe every record the script
  // returned.
  if (read && every_seconds && *every_seconds != 0)
    read->values = keep_last_per_interval(std::move(read->values), read->series, *every_seconds);
  return read;
}

}  // namespace corvane::intel::history
