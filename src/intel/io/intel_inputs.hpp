#pragma once
// The inputs of the eight intel tools (`intel.get_levels` … `intel.discard_source_draft`).
// Plain values with their JSON forms and schemas, safe from any thread.
//
// Every input refuses a key it does not declare (the three without fields with "unknown
// field `a`, there are no fields") and may be given as an array of its values in key
// order. An optional key left out or given as null is none; `samples`, left out, is an
// empty map and, given, must be an object. Read judges form only: an instrument, a
// provider id or a draft id reads as written, and the tool decides what it names.
#include <map>
#include <optional>
#include <string>

#include "core/json/fwd.hpp"
#include "core/json/value.hpp"
#include "core/time.hpp"
#include "intel/source/spec/level_source_spec.hpp"

namespace corvane::intel::io {

// Sample answers by request id, in byte order of the id.
using Samples = std::map<std::string, core::json::Value>;

struct GetLevelsInput {
  std::string instrument;
  std::optional<core::Timestamp> as_of;  // none: the latest snapshot
  std::optional<std::string> provider;   // none: the first provider covering the instrument
  friend bool operator==(const GetLevelsInput&, const GetLevelsInput&) = default;
};

struct GetConversionInput {
  std::string from;  // a price space, as a level's `source.basis` names it
  std::string to;    // an instrument as typed
  std::optional<std::string> provider;
  friend bool operator==(const GetConversionInput&, const GetConversionInput&) = default;
};

struct TestSourceInput {
  LevelSourceSpec spec;
  Samples samples;
  std::optional<std::string> instrument;
  friend bool operator==(const TestSourceInput&, const TestSourceInput&) = default;
};

struct DraftSourceInput {
  LevelSourceSpec spec;
  Samples samples;
  std::optional<std::string> note;
  friend bool operator==(const DraftSourceInput&, const DraftSourceInput&) = default;
};

struct DiscardSourceDraftInput {
  std::string id;
  friend bool operator==(const DiscardSourceDraftInput&, const DiscardSourceDraftInput&) = default;
};

struct ListIntelProvidersInput {
  friend bool operator==(const ListIntelProvidersInput&, const ListIntelProvidersInput&) = default;
};
struct ListLevelSourcesInput {
  friend bool operator==(const ListLevelSourcesInput&, const ListLevelSourcesInput&) = default;
};
struct ListSourceDraftsInput {
  friend bool operator==(const ListSourceDraftsInput&, const ListSourceDraftsInput&) = default;
};

const core::json::Record& json_decl(core::json::Tag<GetLevelsInput>);
const core::json::Record& json_decl(core::json::Tag<GetConversionInput>);
const core::json::Record& json_decl(core::json::Tag<TestSourceInput>);
const core::json::Record& json_decl(core::json::Tag<DraftSourceInput>);
const core::json::Record& json_decl(core::json::Tag<DiscardSourceDraftInput>);
const core::json::Record& json_decl(core::json::Tag<ListIntelProvidersInput>);
const core::json::Record& json_decl(core::json::Tag<ListLevelSourcesInput>);
const core::json::Record& json_decl(core::json::Tag<ListSourceDraftsInput>);

}  // namespace corvane::intel::io
