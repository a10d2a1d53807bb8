/*
 * Carries level history between the tools and their JSON callers as nested value structs. A read
 * answer holds one entry per series, each pairing the series' coverage with its observations; the
 * list answer reuses the same coverage struct beside recordings, imports and adapters. An import
 * id found in the list is what the undo input takes. The json_decl overloads at the end give each
 * struct its JSON form, so a new member must be declared there too, or it is compared by the
 * defaulted `==` but stays out of the JSON.
 */
#pragma once
// The records of the level history tools that read and undo (`intel.get_level_history`,
// `intel.list_level_history`, `intel.undo_level_import`) and the records nested in them.
// Plain values with their JSON forms and schemas, safe from any thread.
//
// Inputs refuse keys they do not declare; an optional key left out or given as null is
// none. Outputs write every key, none as null.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json/fwd.hpp"
#include "core/time.hpp"

namespace corvane::intel::history::io {

struct GetLevelHistoryInput {
  std::string instrument;
  // None asks for every level; an empty list is a different value, so test for presence and not
  // only for emptiness.
  std::optional<std::vector<std::string>> levels;
  std::optional<core::Timestamp> from;
  std::optional<core::Timestamp> to;
  // None is kept as none here; the default is not filled in by the struct.
  std::optional<std::uint32_t> limit;
  friend bool operator==(const GetLevelHistoryInput&, const GetLevelHistoryInput&) = default;
};

struct ListLevelHistoryInput {
  friend bool operator==(const ListLevelHistoryInput&, const ListLevelHistoryInput&) = default;
};

struct UndoLevelImportInput {
  std::string import_id;
  friend bool operator==(const UndoLevelImportInput&, const UndoLevelImportInput&) = default;
};

struct UndoLevelImportOutput {
  std::uint64_t removed = 0;
  friend bool operator==(const UndoLevelImportOutput&, const UndoLevelImportOutput&) = default;
};

struct SeriesCoverageInfo {
  std::string name;
  std::string vendor;
  std::string package;
  std::string level;
  std::optional<std::string> label;
  std::string instrument;
  std::optional<std::string> endpoint;
  std::optional<std::string> basis;
  core::Timestamp first;
  core::Timestamp last;
  std::string first_date;  // New York dates
  std::string last_date;
  std::uint32_t days = 0;
  std::uint64_t observations = 0;
  // The map keeps its keys sorted and unique, so the origins iterate as `backfill`, `import`,
  // `live`, whatever order they were counted in.
  std::map<std::string, std::uint64_t> origins;
  friend bool operator==(const SeriesCoverageInfo&, const SeriesCoverageInfo&) = default;
};

struct LevelObservation {
  core::Timestamp as_of;
  core::Timestamp known_at;
  // A value that does not apply is none, not NaN. NaN is unequal to itself, so it would make two
  // identical observations differ under the defaulted `==`.
  std::optional<double> value;
  std::optional<double> native_value;
  std::optional<std::string> reason;
  std::string origin;
  friend bool operator==(const LevelObservation&, const LevelObservation&) = default;
};

struct LevelHistorySeries {
  SeriesCoverageInfo series;
  std::vector<LevelObservation> observations;
  bool truncated = false;
  friend bool operator==(const LevelHistorySeries&, const LevelHistorySeries&) = default;
};

struct GetLevelHistoryOutput {
  std::string instrument;
  std::vector<LevelHistorySeries> series;
  std::vector<std::string> notes;
  friend bool operator==(const GetLevelHistoryOutput&, const GetLevelHistoryOutput&) = default;
};

struct RecordingInfo {
  std::string provider;
  std::string vendor;
  core::Timestamp since;
  core::Timestamp last;
  std::uint64_t snapshots = 0;
  friend bool operator==(const RecordingInfo&, const RecordingInfo&) = default;
};

struct LevelImportInfo {
  std::string id;
  std::string vendor;
  std::optional<std::string> file_name;
  std::string adapter;
  std::uint64_t records = 0;
  std::uint64_t imported = 0;
  std::uint64_t skipped = 0;
  // Optional, unlike `at`: an import record can exist without a first or last value time.
  std::optional<core::Timestamp> from;
  std::optional<core::Timestamp> to;
  core::Timestamp at;
  std::string by;
  friend bool operator==(const LevelImportInfo&, const LevelImportInfo&) = default;
};

struct AdapterInfo {
  std::string name;
  std::string vendor;
  std::string kind;
  std::string description;
  friend bool operator==(const AdapterInfo&, const AdapterInfo&) = default;
};

struct ListLevelHistoryOutput {
  std::vector<SeriesCoverageInfo> series;
  std::vector<RecordingInfo> recordings;
  std::vector<LevelImportInfo> imports;
  std::vector<AdapterInfo> adapters;
  friend bool operator==(const ListLevelHistoryOutput&, const ListLevelHistoryOutput&) = default;
};

// These overloads sit in the namespace of their structs so that argument-dependent lookup through
// `Tag<T>` finds them. An overload for a new struct belongs in that struct's namespace.
const core::json::Record& json_decl(core::json::Tag<GetLevelHistoryInput>);
const core::json::Record& json_decl(core::json::Tag<ListLevelHistoryInput>);
const core::json::Record& json_decl(core::json::Tag<UndoLevelImportInput>);
const core::json::Record& json_decl(core::json::Tag<UndoLevelImportOutput>);
const core::json::Record& json_decl(core::json::Tag<SeriesCoverageInfo>);
const core::json::Record& json_decl(core::json::Tag<LevelObservation>);
const core::json::Record& json_decl(core::json::Tag<LevelHistorySeries>);
const core::json::Record& json_decl(core::json::Tag<GetLevelHistoryOutput>);
const core::json::Record& json_decl(core::json::Tag<RecordingInfo>);
const core::json::Record& json_decl(core::json::Tag<LevelImportInfo>);
const core::json::Record& json_decl(core::json::Tag<AdapterInfo>);
const core::json::Record& json_decl(core::json::Tag<ListLevelHistoryOutput>);

}  // namespace corvane::intel::history::io
