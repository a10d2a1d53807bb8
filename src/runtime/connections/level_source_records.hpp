#pragma once
// The records of the level-source connections: the saved record of one source (a
// row element of "connections.levelSources"), and the inputs and output of the two
// level-source tools. Plain values with their JSON forms, safe from any thread.
#include <optional>
#include <string>
#include <vector>

#include "core/accounts.hpp"
#include "core/json/fwd.hpp"
#include "intel/io/intel_inputs.hpp"
#include "intel/source/spec/level_source_spec.hpp"
#include "runtime/connections/connection_records.hpp"

namespace corvane::runtime::connections {

// The `kind` of a source the user added from a spec; any other kind was built into an
// earlier build and waits as a placeholder until it is added again.
inline constexpr std::string_view kSpecSourceKind = "spec";

struct SourceRecord {
  std::string id;
  std::string kind;
  std::string display_name;
  std::optional<intel::LevelSourceSpec> spec;      // none in records of built-in sources
  std::optional<core::CredentialRef> credential;  // none for an open API
  friend bool operator==(const SourceRecord&, const SourceRecord&) = default;
};
const core::json::Record& json_decl(core::json::Tag<SourceRecord>);

struct AddLevelSourceInput {
  intel::LevelSourceSpec spec;
  std::optional<std::string> secret;
};
const core::json::Record& json_decl(core::json::Tag<AddLevelSourceInput>);

struct TestLevelSourceInput {
  intel::LevelSourceSpec spec;
  std::optional<std::string> secret;
  intel::io::Samples samples;
  std::optional<std::string> instrument;
};
const core::json::Record& json_decl(core::json::Tag<TestLevelSourceInput>);

struct LevelSourceAddOutput {
  ConnectionInfo connection;
  std::optional<core::CredentialStore> stored_in;  // none: no secret is kept
};
const core::json::Record& json_decl(core::json::Tag<LevelSourceAddOutput>);

// The secret key of a source: "levels." and its id.
std::string level_source_secret_key(std::string_view id);

}  // namespace corvane::runtime::connections
