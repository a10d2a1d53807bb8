#pragma once
// What `intel.list_sources` shows of one connected level source: its packages and the
// levels each declares, the instruments it covers, its schedule in words, today's calls
// per quota pool, its history API and its spec (never with a secret), and its health.
// Plain values with their JSON forms and schemas (written with every key, an absent
// value as null), safe from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/health.hpp"
#include "core/json/fwd.hpp"
#include "core/levels.hpp"
#include "intel/source/spec/history_api.hpp"
#include "intel/source/spec/level_source_spec.hpp"
#include "intel/source/spec/value_types.hpp"

namespace corvane::intel::io {

// One level a source declares: what it is called and how it is drawn by default.
struct DeclaredLevel {
  std::string key;  // <source>.<package>.<field>
  std::string field;
  std::string label;
  std::optional<std::string> short_tag;  // JSON key "short"
  std::string group;
  std::optional<std::string> endpoint;
  std::optional<std::string> description;
  std::optional<core::ConceptAnnotation> concept_annotation;  // JSON key "concept"
  std::optional<StyleHint> style;
  friend bool operator==(const DeclaredLevel&, const DeclaredLevel&) = default;
};

// A vendor package of a source and the levels it declares.
struct DeclaredPackage {
  std::string key;  // <source>.<package>
  std::string vendor;
  std::string package;
  std::vector<DeclaredLevel> levels;
  bool open = false;  // its answers also name levels beyond those declared
  friend bool operator==(const DeclaredPackage&, const DeclaredPackage&) = default;
};

// Requests made today against one quota pool.
struct PoolCalls {
  std::string pool;
  std::uint32_t used = 0;
  std::optional<std::uint32_t> cap;  // none: the source sets no cap for the day
  friend bool operator==(const PoolCalls&, const PoolCalls&) = default;
};

// What a vendor's own history API reaches.
struct HistoryReach {
  std::uint32_t days_back = 0;
  std::string pool;
  std::uint32_t daily_cap = 0;
  std::vector<HistoryTicker> tickers;
  friend bool operator==(const HistoryReach&, const HistoryReach&) = default;
};

struct LevelSourceInfo {
  std::string provider_id;
  std::string display_name;
  std::string vendor;
  std::vector<DeclaredPackage> packages;
  std::vector<std::string> instruments;
  std::optional<std::string> schedule;
  std::vector<PoolCalls> calls_today;
  std::optional<LevelSourceSpec> spec;  // none: saved by an earlier build without one
  bool editable = false;
  bool sends_secret = false;
  std::optional<HistoryReach> history;
  core::ProviderHealth health;
  friend bool operator==(const LevelSourceInfo&, const LevelSourceInfo&) = default;
};

// The output of `intel.list_sources`.
struct ListLevelSourcesOutput {
  std::vector<LevelSourceInfo> sources;
  friend bool operator==(const ListLevelSourcesOutput&, const ListLevelSourcesOutput&) = default;
};

const core::json::Record& json_decl(core::json::Tag<DeclaredLevel>);
const core::json::Record& json_decl(core::json::Tag<DeclaredPackage>);
const core::json::Record& json_decl(core::json::Tag<PoolCalls>);
const core::json::Record& json_decl(core::json::Tag<HistoryReach>);
const core::json::Record& json_decl(core::json::Tag<LevelSourceInfo>);
const core::json::Record& json_decl(core::json::Tag<ListLevelSourcesOutput>);

}  // namespace corvane::intel::io
