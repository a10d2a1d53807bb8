#pragma once
// A level-source spec the analyst drafted, waiting for the user in Settings › Connections,
// and the outputs of the draft tools. Plain values with their JSON forms and schemas,
// safe from any thread. A stored draft reads back passing over keys it does not know;
// its `id` is its spec's.
#include <optional>
#include <string>
#include <vector>

#include "core/json/fwd.hpp"
#include "core/time.hpp"
#include "intel/io/intel_inputs.hpp"
#include "intel/source/spec/level_source_spec.hpp"

namespace corvane::intel::io {

struct SourceDraft {
  std::string id;
  LevelSourceSpec spec;
  Samples samples;
  std::optional<std::string> note;
  std::vector<std::string> problems;  // empty when it is ready to try
  core::Timestamp drafted_at;
  friend bool operator==(const SourceDraft&, const SourceDraft&) = default;
};

// The output of `intel.list_source_drafts`: newest first.
struct ListSourceDraftsOutput {
  std::vector<SourceDraft> drafts;
  friend bool operator==(const ListSourceDraftsOutput&, const ListSourceDraftsOutput&) = default;
};

struct DiscardSourceDraftOutput {
  bool discarded = false;  // a draft was there and is gone
  friend bool operator==(const DiscardSourceDraftOutput&, const DiscardSourceDraftOutput&) = default;
};

const core::json::Record& json_decl(core::json::Tag<SourceDraft>);
const core::json::Record& json_decl(core::json::Tag<ListSourceDraftsOutput>);
const core::json::Record& json_decl(core::json::Tag<DiscardSourceDraftOutput>);

}  // namespace corvane::intel::io
