/*
 * Turns an indicator and its inputs into a ResolvedStudy: the study to run, the completed inputs
 * and a key for the computation. builtin_study can refuse, while custom_study and failed_study
 * return a result directly. study_key then joins the resolved key with the indicator's kind, or
 * its id and version, because the key alone does not tell indicators apart.
 */
#include "indicators/service/resolve.hpp"

#include <fmt/format.h>

#include "core/json/canonical.hpp"
#include "indicators/studies/moving_averages.hpp"
#include "indicators/studies/native_study.hpp"
#include "indicators/studies/script_study.hpp"
#include "protocol/indicators/builtin_specs.hpp"
#include "protocol/layer_kinds.hpp"
#include "protocol/layer_params.hpp"

namespace corvane::indicators {

namespace {

using host::ToolErrorCode;
using host::ToolErrorInfo;

constexpr std::string_view kNotAnIndicator = "{} is not an indicator";
constexpr std::string_view kInputs = "{} inputs: {}";
constexpr std::string_view kDrawnFromData =
    "{} is drawn on the chart from data it reads itself; read it with the market and concepts tools "
    "(market.get_footprint, market.get_volume_profile, market.get_big_trades, concepts.get_levels)";

}  // namespace

std::expected<ResolvedStudy, host::ToolErrorInfo> builtin_study(protocol::LayerKind kind,
                                                                const core::json::Value& inputs) {
  const std::string name(protocol::id(kind));
  auto spec = protocol::builtin_indicator_spec(kind);
  if (!spec) return std::unexpected(ToolErrorInfo(ToolErrorCode::unsupported, fmt::format(fmt::runtime(kNotAnIndicator), name)));
  // The layer parser works on a whole parameter object, so the inputs are wrapped under "inputs"
  // here and taken out of the same field afterwards.
  core::json::Object wrapper;
  wrapper.insert_or_assign("inputs", inputs);
  auto params = protocol::parse_layer_params(kind, core::json::Value(std::move(wrapper)));
  if (!params)
    return std::unexpected(
        ToolErrorInfo(ToolErrorCode::invalid_input, fmt::format(fmt::runtime(kInputs), name, params.error())));
  // Starts as an empty object so that as_object() below holds even when the parsed parameters
  // carry no inputs object.
  core::json::Value effective = core::json::Value::object();
  if (params->is_object())
    if (const auto* v = params->as_object().find("inputs"); v && v->is_object()) effective = *v;
  auto study = native_study(name, effective.as_object());
  if (!study)
    return std::unexpected(ToolErrorInfo(ToolErrorCode::unsupported, fmt::format(fmt::runtime(kDrawnFromData), name)));
  ResolvedStudy r;
  // The digest must be taken before `study` is moved into the result.
  r.key = core::json::sha256_hex(study->debug_text());
  r.indicator = name;
  r.study = std::move(study);
  r.spec = std::move(*spec);
  r.description = protocol::layer_kind_entry(kind).description;
  r.inputs = std::move(effective);
  return r;
}

// Inputs that are not an object count as none given, and undeclared keys are dropped. With
// `length` declared at default 14, {"length": 20, "x": 1} completes to {"length": 20}, and {} to
// {"length": 14}.
ResolvedStudy custom_study(const std::string& id, std::uint32_t version, const std::string& code,
                           const protocol::IndicatorManifest& manifest, const core::json::Value& inputs) {
  // Every declared input, in declaration order: the caller's value, else the default.
  core::json::Object completed;
  std::map<std::string, core::json::Value> by_key;
  const core::json::Object* given = inputs.is_object() ? &inputs.as_object() : nullptr;
  for (const auto& input : manifest.inputs) {
    const core::json::Value* v = given ? given->find(input.key) : nullptr;
    completed.insert_or_assign(input.key, v ? *v : input.default_value);
    by_key.insert_or_assign(input.key, v ? *v : input.default_value);
  }
  std::vector<std::string> plots;
  // Horizontal lines are left out of the plot keys given to the script study, but the spec below
  // is built from the full manifest.
  for (const auto& p : manifest.plots)
    if (p.kind != protocol::PlotKind::hline) plots.push_back(p.key);
  ResolvedStudy r;
  r.inputs = core::json::Value(std::move(completed));
  // Neither the id, the version nor the code enters this digest, so two custom indicators with
  // equal inputs share it; study_key keeps them apart.
  r.key = core::json::canonical_json_sha256(r.inputs);
  r.indicator = id;
  r.version = version;
  r.study = std::make_shared<const ScriptStudy>(code, std::move(by_key), std::move(plots));
  r.spec = protocol::spec_from_manifest(manifest);
  r.description = manifest.description;
  return r;
}

// The test on `version` asks whether one is set, not whether it is nonzero, so a preview at
// version 0 still takes the custom branch.
StudyKey study_key(const ResolvedStudy& resolved) {
  StudyKey key;
  key.text = resolved.key;
  // A custom study, or one that failed to resolve (version 0), is named by its indicator
  // and version; a built-in by its kind byte.
  if (resolved.version || dynamic_cast<const Failed*>(resolved.study.get())) {
    key.kind = CustomStudyKind{resolved.indicator, resolved.version.value_or(0)};
  } else if (auto kind = protocol::layer_kind_from_id(resolved.indicator)) {
    key.kind = static_cast<std::uint8_t>(*kind);
  } else {
    key.kind = CustomStudyKind{resolved.indicator, 0};
  }
  return key;
}

// The version stays unset, so study_key recognises this result by its Failed study and files it
// under the id at version 0.
ResolvedStudy failed_study(const std::string& id, const std::string& message) {
  ResolvedStudy r;
  r.key = message;
  r.indicator = id;
  r.study = std::make_shared<const Failed>(message);
  r.inputs = core::json::Value::object();
  return r;
}

}  // namespace corvane::indicators
