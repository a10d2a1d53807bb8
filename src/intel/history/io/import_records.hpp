#pragma once
// The records of `intel.import_level_history`: its input with the adapter that reads the
// file (a mapping given now, a saved adapter by vendor, or JavaScript given now), and the
// JSON forms of its answer and the records nested in it. Plain values, safe from any
// thread. The input refuses keys it does not declare; outputs write every key.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "core/json/fwd.hpp"
#include "intel/history/import.hpp"
#include "intel/history/mapping/import_mapping.hpp"

namespace corvane::intel::history::io {

struct MappingAdapterChoice {
  ImportMapping mapping;
  friend bool operator==(const MappingAdapterChoice&, const MappingAdapterChoice&) = default;
};

struct SavedAdapterChoice {
  std::string vendor;  // its name or its key
  friend bool operator==(const SavedAdapterChoice&, const SavedAdapterChoice&) = default;
};

struct ScriptAdapterChoice {
  std::string vendor;
  std::string code;
  friend bool operator==(const ScriptAdapterChoice&, const ScriptAdapterChoice&) = default;
};

using ImportAdapter = std::variant<MappingAdapterChoice, SavedAdapterChoice, ScriptAdapterChoice>;

struct ImportLevelHistoryInput {
  std::optional<std::string> path;
  std::optional<std::string> text;
  std::optional<std::string> file_name;
  ImportAdapter adapter;
  std::optional<bool> dry_run;  // none: true
  std::optional<bool> save;     // none: false
  std::optional<std::uint32_t> every_seconds;
  friend bool operator==(const ImportLevelHistoryInput&, const ImportLevelHistoryInput&) = default;
};

const core::json::Record& json_decl(core::json::Tag<MappingAdapterChoice>);
const core::json::Record& json_decl(core::json::Tag<SavedAdapterChoice>);
const core::json::Record& json_decl(core::json::Tag<ScriptAdapterChoice>);
const core::json::Union& json_decl(core::json::Tag<ImportAdapter>);
const core::json::Record& json_decl(core::json::Tag<ImportLevelHistoryInput>);

}  // namespace corvane::intel::history::io

namespace corvane::intel::history {

const core::json::Record& json_decl(core::json::Tag<RowProblem>);
const core::json::Record& json_decl(core::json::Tag<ImportedSeries>);
const core::json::Record& json_decl(core::json::Tag<SampleRecord>);
const core::json::Record& json_decl(core::json::Tag<ImportLevelHistoryOutput>);

}  // namespace corvane::intel::history
