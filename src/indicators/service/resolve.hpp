#pragma once
// Resolving an indicator into the study that computes it: a built-in kind with its inputs
// checked and completed against its declaration, or a custom indicator's code with its
// declared inputs completed. The key names the computation: for a built-in the digest of
// its study's description text (so inputs the study does not read leave it alone), for a
// custom indicator the digest of its completed inputs. Pure functions, safe from any thread.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "core/json/value.hpp"
#include "host/tool_error.hpp"
#include "indicators/frame/study_table.hpp"
#include "indicators/studies/study.hpp"
#include "protocol/indicator_spec.hpp"
#include "protocol/indicators/manifest.hpp"
#include "protocol/layers.hpp"

namespace corvane::indicators {

struct ResolvedStudy {
  std::string key;                         // 64 lower-case hex digits
  std::string indicator;                   // the kind's id or the custom id
  std::optional<std::uint32_t> version;    // a custom indicator's version
  StudyPtr study;
  protocol::IndicatorSpec spec;
  std::optional<std::string> description;
  core::json::Value inputs;                // an object: every declared input, defaults filled in
};

// The study's identity in a frame, the one compute, preview and the live series all use:
// a built-in's kind byte, a custom indicator's id and version (a preview: an empty id at
// version 0; a study that failed to resolve: its id at version 0), each with the resolved
// key.
StudyKey study_key(const ResolvedStudy& resolved);

// A built-in kind: unsupported "{kind} is not an indicator" without a declaration, the
// inputs' refusal as invalid_input "{kind} inputs: …", unsupported for a kind the chart
// draws from market data.
std::expected<ResolvedStudy, host::ToolErrorInfo> builtin_study(protocol::LayerKind kind,
                                                                const core::json::Value& inputs);

// A custom indicator at `version` with its code and declaration.
ResolvedStudy custom_study(const std::string& id, std::uint32_t version, const std::string& code,
                           const protocol::IndicatorManifest& manifest, const core::json::Value& inputs);

// The placeholder of a custom indicator that cannot be resolved: its key is the message and
// its study fails with it.
ResolvedStudy failed_study(const std::string& id, const std::string& message);

}  // namespace corvane::indicators
